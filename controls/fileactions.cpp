#include "fileactions.h"

#include "launcher.h"

#include <QFileInfo>

Platform currentPlatform() {
#if defined(Q_OS_WIN)
    return Platform::Windows;
#elif defined(Q_OS_MACOS)
    return Platform::MacOS;
#else
    return Platform::Other;
#endif
}

namespace {

LaunchStep openWithDefaultApp(const QString &path) {
    return {LaunchStep::Kind::OpenWithDefaultApp, {}, {path}};
}

/// macOS and the others open everything through their opener program and wait for it.
LaunchStep runOpener(Platform platform, const QString &path) {
    const QString opener = platform == Platform::MacOS ? u"open"_qs : u"xdg-open"_qs;
    return {LaunchStep::Kind::RunAndWait, opener, {path}};
}

} // namespace

LaunchStep openFolderStep(Platform platform, const QString &folder) {
    if (platform == Platform::Windows)
        return openWithDefaultApp(folder);
    return runOpener(platform, folder);
}

LaunchStep revealFileStep(Platform platform, const QString &path) {
    if (platform == Platform::Windows)
        return {LaunchStep::Kind::RunAndWait, u"explorer"_qs, {u"/select,"_qs, path}};
    return runOpener(platform, QFileInfo(path).path());
}

LaunchStep openFileStep(Platform platform, const QString &path) {
    if (platform == Platform::Windows)
        return openWithDefaultApp(path);
    return runOpener(platform, path);
}

QString windowsCommandLine(const QStringList &arguments) {
    QStringList quoted;
    for (const QString &argument : arguments) {
        const bool needsQuotes =
            argument.isEmpty() || argument.contains(u' ') || argument.contains(u'\t');
        QString text;
        qsizetype backslashes = 0;
        for (const QChar c : argument) {
            if (c == u'\\') {
                ++backslashes;
                continue;
            }
            // Backslashes count as escapes only right before a quote: then each is doubled.
            text += QString(c == u'"' ? 2 * backslashes + 1 : backslashes, u'\\');
            text += c;
            backslashes = 0;
        }
        // A closing quote would turn trailing backslashes into escapes too.
        text += QString(needsQuotes ? 2 * backslashes : backslashes, u'\\');
        quoted += needsQuotes ? u'"' + text + u'"' : text;
    }
    return quoted.join(u' ');
}

FileActions::FileActions(Launcher &launcher, Platform platform)
    : _launcher(launcher)
    , _platform(platform) {}

void FileActions::openOutputFolder(const QString &folder) const {
    perform(folder, openFolderStep(_platform, folder));
}

void FileActions::revealFile(const QString &path) const {
    perform(path, revealFileStep(_platform, path));
}

void FileActions::openFile(const QString &path) const {
    perform(path, openFileStep(_platform, path));
}

void FileActions::perform(const QString &path, const LaunchStep &step) const {
    if (!QFileInfo::exists(path))
        return;
    if (step.kind == LaunchStep::Kind::RunAndWait)
        _launcher.runAndWait(step.program, step.arguments);
    else
        _launcher.openWithDefaultApp(step.arguments.constFirst());
}
