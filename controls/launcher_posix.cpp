// The launcher for macOS and the other Unix-like systems.
#include "launcher.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace {

class ProcessLauncher final : public Launcher {
public:
    void runAndWait(const QString &program, const QStringList &arguments) override {
        // Returns -2 when the program cannot start; like its exit status, that changes nothing.
        QProcess::execute(program, arguments);
    }

    void openWithDefaultApp(const QString &path) override {
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
};

} // namespace

std::unique_ptr<Launcher> makeSystemLauncher() {
    return std::make_unique<ProcessLauncher>();
}
