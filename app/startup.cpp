#include "startup.h"

#include "batch/photoconverter.h"
#include "heicconverter.h"
#include "openrequests.h"
#include "splashscreen.h"

#include <QTimer>
#include <QWindow>

#include <functional>

namespace {

// Calls `exposed` once, from the event loop, when `window` first shows on the screen.
void whenExposed(QWidget *window, const std::function<void()> &exposed) {
    class ExposeWatch : public QObject {
    public:
        ExposeWatch(QWidget *window, std::function<void()> exposed)
            : QObject(window)
            , _exposed(std::move(exposed)) {
            window->windowHandle()->installEventFilter(this);
        }

    protected:
        bool eventFilter(QObject *watched, QEvent *event) override {
            if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
                QTimer::singleShot(0, parent(), _exposed);
                deleteLater();
                watched->removeEventFilter(this);
            }
            return false;
        }

    private:
        std::function<void()> _exposed;
    };
    if (window->windowHandle()->isExposed())
        QTimer::singleShot(0, window, exposed);
    else
        new ExposeWatch(window, exposed);
}

} // namespace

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
        // From within the event loop, which the batch's reports and its final box need, and
        // once the window is on the screen: a batch grows it, which would otherwise place its
        // inside where its frame belongs.
        whenExposed(&window, openRequested);
        status = window.run();
        // The window is closed: a photo still converting is given up rather than waited for
        // (one whose decoder hangs would hold the program until its time limit).
        converter.cancel();
    };
    SplashScreen().show(times.splash_ms, after_splash);
    return status;
}
