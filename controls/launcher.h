#pragma once

#include <QString>
#include <QStringList>

#include <memory>

/// Hands programs and paths to the operating system. The real one comes from
/// makeSystemLauncher(); tests use a recording fake, so no test starts a real program.
class Launcher {
public:
    virtual ~Launcher() = default;

    /// Starts `program` with `arguments`, each passed as it is (no shell), and waits until it
    /// exits. Its exit status is not looked at; a program that cannot start is ignored.
    virtual void runAndWait(const QString &program, const QStringList &arguments) = 0;

    /// Opens `path` with the shell's default action for it and returns without waiting.
    virtual void openWithDefaultApp(const QString &path) = 0;
};

/// The launcher of the system the program was built for.
std::unique_ptr<Launcher> makeSystemLauncher();
