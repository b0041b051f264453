#pragma once

#include <QString>
#include <QStringList>

class Launcher;

/// The three kinds of system that hand paths to the operating system differently.
enum class Platform { Windows, MacOS, Other };

/// The system the program was built for.
Platform currentPlatform();

/// One launch, as plain data: run a program and wait for it, or hand a path to the shell's
/// default action without waiting. For the latter `program` is empty and the path is the one
/// argument.
struct LaunchStep {
    enum class Kind { RunAndWait, OpenWithDefaultApp };

    Kind kind;
    QString program;
    QStringList arguments;

    bool operator==(const LaunchStep &) const = default;
};

/// Opens `folder` in the file manager.
LaunchStep openFolderStep(Platform platform, const QString &folder);
/// Shows the file at `path` in the file manager: on Windows selected in its folder's window,
/// elsewhere by opening its folder. On Windows `path` must be in native form.
LaunchStep revealFileStep(Platform platform, const QString &path);
/// Opens the file at `path` with its default application.
LaunchStep openFileStep(Platform platform, const QString &path);

/// The Windows command line that starts `arguments[0]` with the rest as its arguments, joined by
/// blanks. An argument is enclosed in double quotes only when it has a blank or a tab or is empty;
/// backslashes and quotes are escaped as the C runtime reads them back.
QString windowsCommandLine(const QStringList &arguments);

/// The actions on converted files and on the output folder. Each does nothing when its path is
/// empty or no longer exists on disk.
class FileActions {
public:
    explicit FileActions(Launcher &launcher, Platform platform = currentPlatform());

    void openOutputFolder(const QString &folder) const;
    void revealFile(const QString &path) const;
    void openFile(const QString &path) const;

private:
    void perform(const QString &path, const LaunchStep &step) const;

    Launcher &_launcher;
    Platform _platform;
};
