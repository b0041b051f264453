// The launcher for Windows.
#include "fileactions.h"
#include "launcher.h"

#include <qt_windows.h>

#include <shellapi.h>

#include <string>

namespace {

class WindowsLauncher final : public Launcher {
public:
    void runAndWait(const QString &program, const QStringList &arguments) override {
        // CreateProcessW may write into the command line, so it gets a buffer of its own.
        std::wstring commandLine =
            windowsCommandLine(QStringList{program} + arguments).toStdWString();
        STARTUPINFOW startup{};
        startup.cb = static_cast<DWORD>(sizeof(startup));
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &startup, &process)) {
            return;
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }

    void openWithDefaultApp(const QString &path) override {
        // A null verb asks for the default action. COM, which some shell extensions need, is
        // already initialised on the GUI thread by Qt.
        const std::wstring file = path.toStdWString();
        ShellExecuteW(nullptr, nullptr, file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
};

} // namespace

std::unique_ptr<Launcher> makeSystemLauncher() {
    return std::make_unique<WindowsLauncher>();
}
