#include "batchrunner.h"
#include "fakeconverter.h"
#include "fakedialogs.h"
#include "heicconverter.h"
#include "heicfixture.h"
#include "helperenvironment.h"
#include "helperprocessconverter.h"
#include "recordinglauncher.h"
#include "resultslist.h"
#include "startup.h"
#include "steppedconverter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <thread>

using namespace std::chrono_literals;

namespace {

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

HEICConverter *mainWindow() {
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *main = qobject_cast<HEICConverter *>(window))
            return main;
    }
    return nullptr;
}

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
        connect(&watcher, &QTimer::timeout, this, [&] {
            HEICConverter *window = mainWindow();
            if (!window || !window->isVisible())
                return;
            watcher.stop();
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
        watcher.start(10);

        const int status =
            runProgram(true, dialogs, launcher, converter, {.splash_ms = 1, .loadingPause = 0ms});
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
        connect(&watcher, &QTimer::timeout, this, [&] {
            HEICConverter *window = mainWindow();
            if (!window || !window->isVisible())
                return;
            watcher.stop();
            connect(window->findChild<BatchRunner *>(), &BatchRunner::finished, window,
                    [&, window] {
                        const auto *list = window->findChild<ResultsList *>(u"file_listbox"_qs);
                        for (int row = 0; row < list->count(); ++row)
                            rows.append(list->item(row)->text());
                        window->close();
                    });
            window->findChild<QPushButton *>(u"files_btn"_qs)->click();
        });
        watcher.start(10);

        const int status =
            runProgram(true, dialogs, launcher, converter, {.splash_ms = 1, .loadingPause = 0ms});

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
        connect(&watcher, &QTimer::timeout, this, [&] {
            HEICConverter *window = mainWindow();
            if (!window || !window->isVisible())
                return;
            watcher.stop();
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
        watcher.start(10);

        const int status =
            runProgram(true, dialogs, launcher, converter, {.splash_ms = 1, .loadingPause = 0ms});

        QCOMPARE(status, 0);
        QVERIFY(sinceClosed.isValid());
        QVERIFY2(sinceClosed.elapsed() < 5000, qPrintable(QString::number(sinceClosed.elapsed())));
        QVERIFY(dialogs.messages.isEmpty());
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
