#include "fileactions.h"
#include "launcher.h"
#include "recordinglauncher.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

enum class Action { OpenFolder, RevealFile, OpenFile };

LaunchStep stepFor(Action action, Platform platform, const QString &path) {
    switch (action) {
    case Action::OpenFolder:
        return openFolderStep(platform, path);
    case Action::RevealFile:
        return revealFileStep(platform, path);
    case Action::OpenFile:
        return openFileStep(platform, path);
    }
    Q_UNREACHABLE();
}

void perform(const FileActions &actions, Action action, const QString &path) {
    switch (action) {
    case Action::OpenFolder:
        return actions.openOutputFolder(path);
    case Action::RevealFile:
        return actions.revealFile(path);
    case Action::OpenFile:
        return actions.openFile(path);
    }
}

LaunchStep run(const QString &program, const QStringList &arguments) {
    return {LaunchStep::Kind::RunAndWait, program, arguments};
}

LaunchStep openWithDefaultApp(const QString &path) {
    return {LaunchStep::Kind::OpenWithDefaultApp, {}, {path}};
}

} // namespace

char *toString(const LaunchStep &step) {
    const QString kind =
        step.kind == LaunchStep::Kind::RunAndWait ? u"run and wait"_qs : u"default app"_qs;
    return QTest::toString(kind + u": "_qs + step.program + u" ["_qs +
                           step.arguments.join(u"|"_qs) + u']');
}

class TestFileActions : public QObject {
    Q_OBJECT

private slots:
    void steps_data() {
        QTest::addColumn<Action>("action");
        QTest::addColumn<Platform>("platform");
        QTest::addColumn<QString>("path");
        QTest::addColumn<LaunchStep>("step");
        const QString winFolder = uR"(C:\Users\Ann\My Photos)"_qs;
        const QString winFile = uR"(C:\Users\Ann\My Photos\IMG_1.jpg)"_qs;
        const QString folder = u"/home/ann/My Photos"_qs;
        const QString file = u"/home/ann/My Photos/IMG_1.jpg"_qs;

        QTest::newRow("Windows, folder") << Action::OpenFolder << Platform::Windows << winFolder
                                         << openWithDefaultApp(winFolder);
        QTest::newRow("Windows, reveal") << Action::RevealFile << Platform::Windows << winFile
                                         << run(u"explorer"_qs, {u"/select,"_qs, winFile});
        QTest::newRow("Windows, open")
            << Action::OpenFile << Platform::Windows << winFile << openWithDefaultApp(winFile);
        QTest::newRow("macOS, folder")
            << Action::OpenFolder << Platform::MacOS << folder << run(u"open"_qs, {folder});
        QTest::newRow("macOS, reveal")
            << Action::RevealFile << Platform::MacOS << file << run(u"open"_qs, {folder});
        QTest::newRow("macOS, open")
            << Action::OpenFile << Platform::MacOS << file << run(u"open"_qs, {file});
        QTest::newRow("other, folder")
            << Action::OpenFolder << Platform::Other << folder << run(u"xdg-open"_qs, {folder});
        QTest::newRow("other, reveal")
            << Action::RevealFile << Platform::Other << file << run(u"xdg-open"_qs, {folder});
        QTest::newRow("other, open")
            << Action::OpenFile << Platform::Other << file << run(u"xdg-open"_qs, {file});
    }
    void steps() {
        QFETCH(Action, action);
        QFETCH(Platform, platform);
        QFETCH(QString, path);
        QFETCH(LaunchStep, step);
        QCOMPARE(stepFor(action, platform, path), step);
    }

    void windowsCommandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("commandLine");
        QTest::newRow("reveal, no blank")
            << QStringList{u"explorer"_qs, u"/select,"_qs, uR"(C:\Photos\IMG_1.jpg)"_qs}
            << uR"(explorer /select, C:\Photos\IMG_1.jpg)"_qs;
        QTest::newRow("reveal, blanks")
            << QStringList{u"explorer"_qs, u"/select,"_qs, uR"(C:\a b\x.jpg)"_qs}
            << uR"(explorer /select, "C:\a b\x.jpg")"_qs;
        QTest::newRow("reveal, tab")
            << QStringList{u"explorer"_qs, u"/select,"_qs, u"C:\\a\tb\\x.jpg"_qs}
            << u"explorer /select, \"C:\\a\tb\\x.jpg\""_qs;
        QTest::newRow("reveal, network share")
            << QStringList{u"explorer"_qs, u"/select,"_qs, uR"(\\server\share\x.jpg)"_qs}
            << uR"(explorer /select, \\server\share\x.jpg)"_qs;
        QTest::newRow("empty argument") << QStringList{u"a"_qs, {}} << uR"(a "")"_qs;
        // Escaped, not raw: a quote inside a raw string confuses moc.
        // a"b gives a\"b, and a\"b gives a\\\"b.
        QTest::newRow("quote") << QStringList{u"a\"b"_qs} << u"a\\\"b"_qs;
        QTest::newRow("backslash before a quote") << QStringList{u"a\\\"b"_qs} << u"a\\\\\\\"b"_qs;
        QTest::newRow("trailing backslash, quoted")
            << QStringList{uR"(C:\a b\)"_qs} << uR"("C:\a b\\")"_qs;
        QTest::newRow("trailing backslash, bare") << QStringList{uR"(C:\a\)"_qs} << uR"(C:\a\)"_qs;
    }
    void windowsCommandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, commandLine);
        QCOMPARE(::windowsCommandLine(arguments), commandLine);
    }

    // Each action hands its platform's step to the launcher: run and wait, or the default app.
    void performsStepOnExistingPath_data() {
        QTest::addColumn<Action>("action");
        QTest::addColumn<Platform>("platform");
        for (const auto &[platformName, platform] :
             {std::pair{"Windows", Platform::Windows}, std::pair{"macOS", Platform::MacOS},
              std::pair{"other", Platform::Other}}) {
            QTest::addRow("%s, folder", platformName) << Action::OpenFolder << platform;
            QTest::addRow("%s, reveal", platformName) << Action::RevealFile << platform;
            QTest::addRow("%s, open", platformName) << Action::OpenFile << platform;
        }
    }
    void performsStepOnExistingPath() {
        QFETCH(Action, action);
        QFETCH(Platform, platform);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(u"IMG_1.jpg"_qs);
        QFile jpeg(file);
        QVERIFY(jpeg.open(QIODevice::WriteOnly));
        jpeg.close();
        const QString path = action == Action::OpenFolder ? dir.path() : file;

        RecordingLauncher launcher;
        perform(FileActions(launcher, platform), action, path);
        QCOMPARE(launcher.launches, QList<LaunchStep>{stepFor(action, platform, path)});
    }

    void nothingWithoutTarget_data() {
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("target");
        QTest::newRow("no folder yet") << Action::OpenFolder << u""_qs;
        QTest::newRow("removed folder") << Action::OpenFolder << u"removed"_qs;
        QTest::newRow("reveal, deleted file") << Action::RevealFile << u"deleted.jpg"_qs;
        QTest::newRow("open, deleted file") << Action::OpenFile << u"deleted.jpg"_qs;
        QTest::newRow("reveal, no path") << Action::RevealFile << u""_qs;
        QTest::newRow("open, no path") << Action::OpenFile << u""_qs;
    }
    void nothingWithoutTarget() {
        QFETCH(Action, action);
        QFETCH(QString, target);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString path;
        if (!target.isEmpty()) {
            // Create it, then take it away, as the user does after a batch.
            path = dir.filePath(target);
            if (action == Action::OpenFolder) {
                QVERIFY(QDir().mkdir(path));
                QVERIFY(QDir().rmdir(path));
            } else {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.close();
                QVERIFY(file.remove());
            }
        }
        for (const Platform platform : {Platform::Windows, Platform::MacOS, Platform::Other}) {
            RecordingLauncher launcher;
            perform(FileActions(launcher, platform), action, path);
            QVERIFY(launcher.launches.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestFileActions)
#include "tst_fileactions.moc"
