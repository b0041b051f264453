#include "batchrunner.h"
#include "fakeconverter.h"
#include "fakedialogs.h"
#include "heicconverter.h"
#include "recordinglauncher.h"
#include "startup.h"
#include "steppedconverter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScopeGuard>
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

        const int status = runProgram(true, dialogs, launcher, converter, {},
                                      {.splash_ms = 1, .loadingPause = 0ms});
        QCOMPARE(status, 0);
        QCOMPARE(fake.calls(),
                 (QStringList{u"begin"_qs, u"a.heic at 95"_qs, u"b.heic at 95"_qs, u"end"_qs}));
        QVERIFY(dialogs.messages.isEmpty());
        QVERIFY(release.joinable());
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
