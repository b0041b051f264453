#include "heicconverter.h"
#include "imagingsupport.h"
#include "launcher.h"
#include "qtdialogs.h"
#include "splashscreen.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    // Known before any window shows: without a HEIF decoder the window opens but cannot convert.
    const bool LIBS_AVAILABLE = probeImagingSupport().available();
    QtDialogs dialogs;
    const std::unique_ptr<Launcher> launcher = makeSystemLauncher();

    int status = 0;
    const auto after_splash = [&] {
        HEICConverter window(LIBS_AVAILABLE, dialogs, *launcher);
        status = window.run();
    };
    SplashScreen().show(2500, after_splash);
    return status;
}
