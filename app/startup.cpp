#include "startup.h"

#include "batch/photoconverter.h"
#include "heicconverter.h"
#include "openrequests.h"
#include "splashscreen.h"

#include <QTimer>

QStringList pathArguments(const QStringList &arguments) {
    QStringList paths = arguments.mid(1);
    paths.removeOne(u"--"_qs);
    return paths;
}

int runProgram(bool libsAvailable, Dialogs &dialogs, Launcher &launcher, PhotoConverter &converter,
               const QStringList &openPaths, const StartupTimes &times) {
    int status = 0;
    // Watching from the start: macOS hands over the files to open while the splash shows.
    OpenRequests requests(openPaths);
    const auto after_splash = [&] {
        HEICConverter window(libsAvailable, dialogs, launcher, converter, times.loadingPause);
        const auto openRequested = [&] {
            window.open_paths(requests.take());
        };
        QObject::connect(&requests, &OpenRequests::arrived, &window, openRequested);
        // From within the event loop, which the batch's reports and its final box need.
        QTimer::singleShot(0, &window, openRequested);
        status = window.run();
        // The window is closed: a photo still converting is given up rather than waited for
        // (one whose decoder hangs would hold the program until its time limit).
        converter.cancel();
    };
    SplashScreen().show(times.splash_ms, after_splash);
    return status;
}
