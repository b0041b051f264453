#include "fakedialogs.h"
#include "heicconverter.h"
#include "recordinglauncher.h"
#include "startup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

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

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    // The real order and durations, end to end: about four seconds.
    void splashesThenTheMainWindowThenExit() {
        FakeDialogs dialogs;
        RecordingLauncher launcher;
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

        QCOMPARE(runProgram(true, dialogs, launcher), 0);
        QCOMPARE(seen.first(), u"splash"_qs);
        QCOMPARE(seen.last(), u"main"_qs);
        // 2.5 s of the branded splash, then 1.5 s of the loading splash while the window is built.
        QVERIFY2(mainShownAfterMs >= 3900, qPrintable(QString::number(mainShownAfterMs)));
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
