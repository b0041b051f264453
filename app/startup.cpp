#include "startup.h"

#include "heicconverter.h"
#include "splashscreen.h"

int runProgram(bool libsAvailable, Dialogs &dialogs, Launcher &launcher, PhotoConverter &converter,
               const StartupTimes &times) {
    int status = 0;
    const auto after_splash = [&] {
        HEICConverter window(libsAvailable, dialogs, launcher, converter, times.loadingPause);
        status = window.run();
    };
    SplashScreen().show(times.splash_ms, after_splash);
    return status;
}
