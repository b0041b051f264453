#include "batch/batchrunner.h"
#include "fakeconverter.h"
#include "fakedialogs.h"
#include "heicconverter.h"
#include "heicfixture.h"
#include "helperenvironment.h"
#include "inprocessconverter.h"
#include "isolation/helperprocessconverter.h"
#include "mainwindowwatch.h"
#include "programinstance.h"
#include "recordinglauncher.h"
#include "resultslist.h"
#include "startup.h"
#include "steppedconverter.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <thread>

using namespace std::chrono_literals;

namespace {

// Whether a start of the program listens under the session name `name`.
bool listensAt(const QString &name) {
    QLocalSocket socket;
    socket.connectToServer(name);
    return socket.waitForConnected(100);
}

/// What is on screen: "splash" (the 500x400 branded one), "loading" (400x320) or "main".
QString visibleWindow() {
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        if (qobject_cast<HEICConverter *>(window))
            return u"main"_qs;
        if (window->size() == QSize(500, 400))
            return u"splash"_qs;
        if (window->size() == QSize(400, 320))
            return u"loading"_qs;
    }
    return QString();
}

/// Two phone photos, last changed on different days long ago.
struct TwoPhotos {
    QTemporaryDir dir;
    QStringList photos;
    QStringList jpegs;

    TwoPhotos() {
        const QStringList dates{u"2019-05-04T12:34:56.789Z"_qs, u"2020-08-09T07:06:05.004Z"_qs};
        for (int i = 0; i < 2; ++i) {
            const QString photo = QDir(dir.path()).filePath(u"IMG_%1.HEIC"_qs.arg(i + 1));
            writeHeic(photo);
            QFile file(photo);
            if (!file.open(QIODevice::ReadWrite) ||
                !file.setFileTime(QDateTime::fromString(dates[i], Qt::ISODateWithMs),
                                  QFileDevice::FileModificationTime))
                qFatal("Cannot date %s", qPrintable(photo));
            photos.append(photo);
            jpegs.append(QDir(dir.path()).filePath(u"IMG_%1.jpg"_qs.arg(i + 1)));
        }
    }

    /// Both JPEGs are written and carry their photo's modification time.
    bool converted() const {
        for (int i = 0; i < 2; ++i) {
            const QFileInfo jpeg(jpegs[i]);
            if (!jpeg.exists() || jpeg.lastModified() != QFileInfo(photos[i]).lastModified())
                return false;
        }
        return true;
    }
};

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    // The real order and durations, end to end: about four seconds.
    void splashesThenTheMainWindowThenExit() {
        FakeDialogs dialogs;
        RecordingLauncher launcher;
        FakeConverter converter;
        QStringList seen;
        qint64 mainShownAfterMs = -1;
        QElapsedTimer clock;
        clock.start();

        QTimer watcher;
        connect(&watcher, &QTimer::timeout, this, [&] {
            const QString now = visibleWindow();
            if (!now.isEmpty() && (seen.isEmpty() || seen.last() != now))
                seen.append(now);
            if (now == u"main" && mainShownAfterMs < 0) {
                mainShownAfterMs = clock.elapsed();
                QTimer::singleShot(0, [] {
                    for (QWidget *window : QApplication::topLevelWidgets())
                        window->close();
                });
            }
        });
        watcher.start(10);

        QCOMPARE(runProgram(true, dialogs, launcher, converter), 0);
        QCOMPARE(seen.first(), u"splash"_qs);
        QCOMPARE(seen.last(), u"main"_qs);
        // 2.5 s of the branded splash, then 1.5 s of the loading splash while the window is built.
        QVERIFY2(mainShownAfterMs >= 3900, qPrintable(QString::number(mainShownAfterMs)));
    }

    // Closed while its second photo converts, the program ends once that photo has, with
    // status 0 and no further photo started.
    void closingMidBatchEndsTheProgramAfterThePhotoInProgress() {
        FakeDialogs dialogs;
        dialogs.fileChoices.append(
            {u"/photos/a.heic"_qs, u"/photos/b.heic"_qs, u"/photos/c.heic"_qs});
        RecordingLauncher launcher;
        FakeConverter fake;
        SteppedConverter converter(fake);
        converter.allow();
        std::thread release;
        const auto joinRelease = qScopeGuard([&release] {
            if (release.joinable())
                release.join();
        });

        QTimer watcher;
        whenMainWindowShows(watcher, [&](HEICConverter *window) {
            connect(window->findChild<BatchRunner *>(), &BatchRunner::photoStarted, window,
                    [&, window](int index) {
                        if (index != 1)
                            return;
                        window->close();
                        // The photo goes on while the program is ending.
                        release = std::thread([&converter] {
                            QThread::msleep(200);
                            converter.allow();
                        });
                    });
            window->findChild<QPushButton *>(u"files_btn"_qs)->click();
        });

        const int status = runProgram(true, dialogs, launcher, converter, {},
                                      {.splash_ms = 1, .loadingPause = 0ms});
        QCOMPARE(status, 0);
        QCOMPARE(fake.calls(),
                 (QStringList{u"begin"_qs, u"a.heic at 95"_qs, u"b.heic at 95"_qs, u"end"_qs}));
        QVERIFY(dialogs.messages.isEmpty());
        QVERIFY(release.joinable());
    }

    // Through the program's own helper, with libheif's decoding made to crash on every photo: the
    // program lives through a batch of two, shows two failed rows and the "Failed" box, and
    // exits with status 0 once the window is closed.
    void survivesADecoderThatCrashes() {
        if (!canFakeDecodeFaults())
            QSKIP(noFakeDecodeFaults);
        const QTemporaryDir folder;
        const QStringList photos{folder.filePath(u"a.heic"_qs), folder.filePath(u"b.heic"_qs)};
        for (const QString &photo : photos)
            writeHeic(photo);
        FakeDialogs dialogs;
        dialogs.fileChoices.append(photos);
        RecordingLauncher launcher;
        const ScopedEnvironment faulty = faultyDecoding("crash");
        HelperProcessConverter converter(builtConvertHelper());
        QStringList rows;

        QTimer watcher;
        whenMainWindowShows(watcher, [&](HEICConverter *window) {
            connect(window->findChild<BatchRunner *>(), &BatchRunner::finished, window,
                    [&, window] {
                        const auto *list = window->findChild<ResultsList *>(u"file_listbox"_qs);
                        for (int row = 0; row < list->count(); ++row)
                            rows.append(list->item(row)->text());
                        window->close();
                    });
            window->findChild<QPushButton *>(u"files_btn"_qs)->click();
        });

        const int status = runProgram(true, dialogs, launcher, converter, {},
                                      {.splash_ms = 1, .loadingPause = 0ms});

        QCOMPARE(status, 0);
        QCOMPARE(rows, (QStringList{u"❌ a.heic"_qs, u"❌ b.heic"_qs}));
        QCOMPARE(dialogs.messages.size(), 1);
        QCOMPARE(dialogs.messages[0].title, u"Failed"_qs);
        QCOMPARE(dialogs.messages[0].text,
                 u"Could not convert photos.\na.heic: The decoder stopped unexpectedly while "
                 u"reading this photo."_qs);
    }

    // Closed while a decoder hangs, the program ends at once rather than at the photo's time
    // limit (ten seconds and more).
    void closingDuringAHungDecodeEndsTheProgramAtOnce() {
        if (!canFakeDecodeFaults())
            QSKIP(noFakeDecodeFaults);
        const QTemporaryDir folder;
        const QString photo = folder.filePath(u"a.heic"_qs);
        writeHeic(photo);
        FakeDialogs dialogs;
        dialogs.fileChoices.append({photo});
        RecordingLauncher launcher;
        const ScopedEnvironment faulty = faultyDecoding("hang");
        HelperProcessConverter converter(builtConvertHelper());
        QElapsedTimer sinceClosed;

        QTimer watcher;
        whenMainWindowShows(watcher, [&](HEICConverter *window) {
            // Closed once the helper has had a second to get stuck in the photo.
            connect(window->findChild<BatchRunner *>(), &BatchRunner::photoStarted, window,
                    [&, window] {
                        QTimer::singleShot(1000, window, [&, window] {
                            sinceClosed.start();
                            window->close();
                        });
                    });
            window->findChild<QPushButton *>(u"files_btn"_qs)->click();
        });

        const int status = runProgram(true, dialogs, launcher, converter, {},
                                      {.splash_ms = 1, .loadingPause = 0ms});

        QCOMPARE(status, 0);
        QVERIFY(sinceClosed.isValid());
        QVERIFY2(sinceClosed.elapsed() < 5000, qPrintable(QString::number(sinceClosed.elapsed())));
        QVERIFY(dialogs.messages.isEmpty());
    }

    void pathArgumentsAreEverythingButTheProgramAndTheFirstDashDash_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("paths");
        const QString program = u"/usr/bin/veltria-heic-converter"_qs;
        QTest::newRow("none") << QStringList{program} << QStringList{};
        QTest::newRow("photos and folders")
            << QStringList{program, u"/p/IMG_2.HEIC"_qs, u"/p/Trip"_qs, u"IMG_1.heic"_qs}
            << QStringList{u"/p/IMG_2.HEIC"_qs, u"/p/Trip"_qs, u"IMG_1.heic"_qs};
        QTest::newRow("a name like an option")
            << QStringList{program, u"-x.heic"_qs} << QStringList{u"-x.heic"_qs};
        QTest::newRow("the end of options")
            << QStringList{program, u"--"_qs, u"-x.heic"_qs} << QStringList{u"-x.heic"_qs};
        QTest::newRow("after a path") << QStringList{program, u"a.heic"_qs, u"--"_qs, u"b.heic"_qs}
                                      << QStringList{u"a.heic"_qs, u"b.heic"_qs};
        QTest::newRow("a second one names a file")
            << QStringList{program, u"--"_qs, u"--"_qs} << QStringList{u"--"_qs};
    }
    void pathArgumentsAreEverythingButTheProgramAndTheFirstDashDash() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, paths);
        QCOMPARE(pathArguments(arguments), paths);
    }

    // The photos on the command line convert right after the splashes, each JPEG with its
    // photo's modification time, and the usual box ends the batch.
    void photosOnTheCommandLineConvertWithTheirDates() {
        TwoPhotos two;
        FakeDialogs dialogs;
        dialogs.onMessage = [] {
            mainWindow()->close();
        };
        RecordingLauncher launcher;
        InProcessConverter converter;
        const int status = runProgram(true, dialogs, launcher, converter, two.photos,
                                      {.splash_ms = 1, .loadingPause = 0ms});
        QCOMPARE(status, 0);
        QCOMPARE(dialogs.messages.size(), 1);
        QCOMPARE(dialogs.messages[0].title, u"Success!"_qs);
        QVERIFY(dialogs.messages[0].text.startsWith(u"Converted 2 photo(s)"_qs));
        QVERIFY(two.converted());
    }

    // The program itself, without a display but for Qt's own -platform option, which must not
    // be taken for a photo. A second start, as a file manager makes one for each photo, hands
    // its photo to the first and ends. The program would wait in its final box for ever: it is
    // ended once the JPEGs are there.
    void programConvertsThePhotosOnItsCommandLine() {
        TwoPhotos two;
        // A session of the test's own, where no other start of the program runs.
        QTemporaryDir runtime;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(u"XDG_RUNTIME_DIR"_qs, runtime.path());
        const auto start = [&](QProcess &program, const QString &photo) {
            program.setProcessEnvironment(environment);
            program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            program.start(QString::fromUtf8(VELTRIA_PROGRAM),
                          {u"-platform"_qs, u"offscreen"_qs, photo});
            return program.waitForStarted();
        };
        QProcess first;
        QVERIFY2(start(first, two.photos[0]), qPrintable(first.errorString()));
        const auto end = qScopeGuard([&first] {
            first.kill();
            first.waitForFinished();
        });
#ifdef Q_OS_WIN
        // Windows has no runtime folder to give the test a session of its own: the user's it is.
        const QString session = ProgramInstance::sessionName();
#else
        const QString session = runtime.filePath(u"veltria-heic-converter"_qs);
#endif
        // Once the first has taken its session.
        QTRY_VERIFY(listensAt(session));
        QProcess second;
        QVERIFY2(start(second, two.photos[1]), qPrintable(second.errorString()));
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        // The splashes take four seconds.
        QTRY_VERIFY_WITH_TIMEOUT(two.converted(), 60000);
        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(QDir(two.dir.path()).entryList({u"*.jpg"_qs}, QDir::Files).size(), 2);
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
