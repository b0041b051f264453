#include "loadingsplash.h"
#include "resourcepaths.h"
#include "splashscreen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

enum class Logo { None, Good, Broken };

/// Writes the logo file into `folder`; a good one is `width` pixels wide, to tell them apart.
void placeLogo(const QString &folder, Logo logo, int width) {
    const QString path = QDir(folder).filePath(LOGO_FILE_NAME.toString());
    if (logo == Logo::Good) {
        QImage image(width, 10, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(path, "JPG"));
    } else if (logo == Logo::Broken) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("JFIF? no, just text");
    }
}

QStringList labelTexts(const QWidget &window) {
    QStringList texts;
    for (const QLabel *label : window.findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts << label->text();
    return texts;
}

QList<QLabel *> pictureLabels(const QWidget &window) {
    QList<QLabel *> pictures;
    for (QLabel *label : window.findChildren<QLabel *>())
        if (!label->pixmap().isNull())
            pictures << label;
    return pictures;
}

QPoint centredOnScreen(QSize size) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return screen.topLeft() +
           QPoint((screen.width() - size.width()) / 2, (screen.height() - size.height()) / 2);
}

} // namespace

class TestSplash : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_exeFolder;
    QString m_resourceFolder;
    QString m_workFolder;
    QString m_startFolder;

    QStringList candidates() const {
        return sideFileCandidates(LOGO_FILE_NAME, m_exeFolder, m_resourceFolder);
    }

private slots:
    void init() {
        QVERIFY(m_dir.isValid());
        m_exeFolder = m_dir.filePath(u"exe"_qs);
        m_resourceFolder = m_dir.filePath(u"resources"_qs);
        m_workFolder = m_dir.filePath(u"work"_qs);
        for (const QString &folder : {m_exeFolder, m_resourceFolder, m_workFolder}) {
            QDir(folder).removeRecursively();
            QVERIFY(QDir().mkpath(folder));
        }
        // The last candidate is the bare name, looked up in the working folder.
        m_startFolder = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_workFolder));
    }
    void cleanup() { QDir::setCurrent(m_startFolder); }

    void logoSearch_data() {
        QTest::addColumn<Logo>("inExe");
        QTest::addColumn<Logo>("inResources");
        QTest::addColumn<Logo>("inWork");
        QTest::addColumn<int>("shownWidth"); // 0: no logo, text logo instead
        QTest::newRow("none anywhere") << Logo::None << Logo::None << Logo::None << 0;
        QTest::newRow("exe folder wins over working folder")
            << Logo::Good << Logo::None << Logo::Good << 30;
        QTest::newRow("exe folder wins over all") << Logo::Good << Logo::Good << Logo::Good << 30;
        QTest::newRow("resources before working folder")
            << Logo::None << Logo::Good << Logo::Good << 20;
        QTest::newRow("working folder alone") << Logo::None << Logo::None << Logo::Good << 10;
        QTest::newRow("broken in exe folder, next tried")
            << Logo::Broken << Logo::None << Logo::Good << 10;
        QTest::newRow("all broken") << Logo::Broken << Logo::Broken << Logo::Broken << 0;
    }
    void logoSearch() {
        QFETCH(Logo, inExe);
        QFETCH(Logo, inResources);
        QFETCH(Logo, inWork);
        QFETCH(int, shownWidth);
        placeLogo(m_exeFolder, inExe, 30);
        placeLogo(m_resourceFolder, inResources, 20);
        placeLogo(m_workFolder, inWork, 10);

        QCOMPARE(loadSplashLogo(candidates()).width(), shownWidth);

        const LoadingSplash splash(nullptr, candidates());
        const QList<QLabel *> pictures = pictureLabels(splash);
        const QStringList texts = labelTexts(splash);
        if (shownWidth == 0) {
            QVERIFY(pictures.isEmpty());
            QVERIFY(texts.contains(u"Veltria"_qs));
            QVERIFY(texts.contains(u"S O F T W A R E"_qs));
        } else {
            QCOMPARE(pictures.size(), 1);
            QCOMPARE(pictures.first()->pixmap().width(), shownWidth);
            QVERIFY(!texts.contains(u"Veltria"_qs));
        }
        QVERIFY(texts.contains(u"HEIC to JPG Converter"_qs));
        QVERIFY(texts.contains(u"Loading..."_qs));
        QVERIFY(texts.contains(u"v1.0.0"_qs));
    }

    void logoShrunkToFit_data() {
        QTest::addColumn<QSize>("file");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("700x700") << QSize(700, 700) << QSize(220, 220);
        QTest::newRow("100x50 stays") << QSize(100, 50) << QSize(100, 50);
        QTest::newRow("wide") << QSize(1050, 300) << QSize(350, 100);
    }
    void logoShrunkToFit() {
        QFETCH(QSize, file);
        QFETCH(QSize, shown);
        QImage image(file, QImage::Format_RGB32);
        image.fill(QColor(0x20, 0x80, 0x40));
        const QString path = QDir(m_exeFolder).filePath(LOGO_FILE_NAME.toString());
        QVERIFY(image.save(path, "JPG"));
        const QImage logo = loadSplashLogo({path});
        QCOMPARE(logo.size(), shown);
        const QColor centre = logo.pixelColor(shown.width() / 2, shown.height() / 2);
        QVERIFY2(qAbs(centre.green() - 0x80) < 8, qPrintable(centre.name()));
    }

    // The version line is docked at the bottom and laid out last: a logo of the full height
    // takes its room, never the logo's or the other lines'.
    void linesKeepTheirHeight_data() {
        QTest::addColumn<QSize>("logo"); // empty: no logo file, text logo
        QTest::addColumn<bool>("versionSqueezed");
        QTest::newRow("text logo") << QSize() << false;
        QTest::newRow("small logo") << QSize(100, 50) << false;
        QTest::newRow("logo of the full height") << QSize(350, 220) << true;
    }
    void linesKeepTheirHeight() {
        QFETCH(QSize, logo);
        QFETCH(bool, versionSqueezed);
        const QString path = QDir(m_exeFolder).filePath(LOGO_FILE_NAME.toString());
        if (!logo.isEmpty()) {
            QImage image(logo, QImage::Format_RGB32);
            image.fill(Qt::darkYellow);
            QVERIFY(image.save(path, "JPG"));
        }
        LoadingSplash splash(nullptr, {path});
        splash.show();
        QVERIFY(QTest::qWaitForWindowExposed(&splash));
        for (QLabel *label : splash.findChildren<QLabel *>()) {
            const bool squeezed = label->height() < label->sizeHint().height();
            QCOMPARE(squeezed, versionSqueezed && label->text() == u"v1.0.0"_qs);
            QVERIFY(label->height() > 0);
        }
    }

    void firstSplashNeverShowsImage() {
        placeLogo(m_workFolder, Logo::Good, 10);
        const SplashScreen splash;
        QVERIFY(pictureLabels(*splash.window()).isEmpty());
        const QStringList texts = labelTexts(*splash.window());
        for (const QString &text :
             {u"veltria"_qs, u"S O F T W A R E"_qs, u"HEIC to JPG Converter"_qs,
              u"Version 1.0.0"_qs, u"Loading..."_qs})
            QVERIFY2(texts.contains(text), qPrintable(text));
        QVERIFY(!texts.contains(u"Veltria"_qs));
    }

    void windowKinds_data() {
        QTest::addColumn<bool>("second");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("onTop");
        QTest::addColumn<qreal>("opacity");
        QTest::newRow("first splash") << false << QSize(500, 400) << false << 1.0;
        QTest::newRow("second splash") << true << QSize(400, 320) << true << 0.8;
    }
    void windowKinds() {
        QFETCH(bool, second);
        QFETCH(QSize, size);
        QFETCH(bool, onTop);
        QFETCH(qreal, opacity);
        QWidget owner;
        const SplashScreen first;
        const LoadingSplash loading(&owner, candidates());
        const QWidget *window = second ? &loading : first.window();
        QVERIFY(window->isWindow());
        QVERIFY(window->windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop);
        QCOMPARE(window->windowOpacity(), opacity);
        QCOMPARE(window->size(), size);
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QCOMPARE(window->pos(), centredOnScreen(size));
        // The second splash belongs to the main window even though it is a window of its own.
        QCOMPARE(window->parentWidget(), second ? &owner : nullptr);
    }

    // Fusion, the look on Linux, draws the bar itself: a gold block running along a trough in
    // the splash colour.
    void firstSplashBarMoves() {
        SplashScreen splash;
        splash.window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(splash.window()));
        auto *bar = splash.window()->findChild<QWidget *>(u"busy_bar"_qs);
        QVERIFY(bar);
        QCOMPARE(bar->width(), 300);
        const QImage before = bar->grab().toImage();
        const int row = before.height() / 2;
        QList<QRgb> colours;
        for (int x = 0; x < before.width(); ++x)
            colours << (before.pixel(x, row) & RGB_MASK);
        QVERIFY(colours.contains(SPLASH_BG));
        QVERIFY(colours.contains(gold));
        QTRY_VERIFY(bar->grab().toImage() != before);
    }

    void showRunsCallbackAfterDuration() {
        SplashScreen splash;
        QElapsedTimer clock;
        bool called = false;
        bool laterLoopRuns = false;
        clock.start();
        splash.show(100, [&] {
            called = true;
            QVERIFY(clock.elapsed() >= 100);
            QCOMPARE(splash.window(), nullptr);
            // Like the main window's run(): the program's own event loop must start cleanly.
            QTimer::singleShot(20, qApp, [&] {
                laterLoopRuns = true;
                QApplication::quit();
            });
            QApplication::exec();
        });
        QVERIFY(called);
        QVERIFY(laterLoopRuns);
    }

    void loadingSplashBlocksThenGoes() {
        QWidget owner;
        QElapsedTimer clock;
        clock.start();
        showLoadingSplash(&owner, 100ms, candidates());
        QVERIFY(clock.elapsed() >= 100);
        QVERIFY(owner.findChildren<LoadingSplash *>().isEmpty());
    }
};

QTEST_MAIN(TestSplash)
#include "tst_splash.moc"
