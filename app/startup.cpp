#include "startup.h"

#include "heicconverter.h"
#include "photoconverter.h"
#include "splashscreen.h"

int runProgram(bool libsAvailable, Dialogs &dialogs, Launcher &launcher, PhotoConverter &converter,
               const StartupTimes &times) {
    int status = 0;
    const auto after_splash = [&] {
        HEICConverter window(libsAvailable, dialogs, launcher, converter, times.loadingPause);
        status = window.run();
        // The window is closed: a photo still converting is given up rather than waited for
        // (one whose decoder hangs would hold the program until its time limit).
        converter.cancel();
    };
    SplashScreen().show(times.splash_ms, after_splash);
    return status;
}
