#include "resourcepaths.h"

#include <QTest>

class TestResourcePaths : public QObject {
    Q_OBJECT

private slots:
    void resourceFolder_data() {
        QTest::addColumn<QString>("exeFolder");
        QTest::addColumn<QString>("resources");
        QTest::newRow("plain folder") << u"/opt/veltria/bin"_qs << u"/opt/veltria/bin"_qs;
        QTest::newRow("windows folder")
            << u"C:/Program Files/Veltria"_qs << u"C:/Program Files/Veltria"_qs;
        QTest::newRow("macOS bundle") << u"/Applications/Veltria.app/Contents/MacOS"_qs
                                      << u"/Applications/Veltria.app/Contents/Resources"_qs;
        QTest::newRow("MacOS folder outside a bundle")
            << u"/home/me/Contents/MacOS"_qs << u"/home/me/Contents/MacOS"_qs;
        QTest::newRow("unknown") << QString() << QString();
    }
    void resourceFolder() {
        QFETCH(QString, exeFolder);
        QFETCH(QString, resources);
        QCOMPARE(resourceFolderFor(exeFolder), resources);
    }

    void candidates_data() {
        QTest::addColumn<QString>("exeFolder");
        QTest::addColumn<QString>("resources");
        QTest::addColumn<QStringList>("candidates");
        QTest::newRow("all known")
            << u"/opt/v/bin"_qs << u"/opt/v/share"_qs
            << QStringList{u"/opt/v/bin/logo.jpg"_qs, u"/opt/v/share/logo.jpg"_qs, u"logo.jpg"_qs};
        QTest::newRow("trailing slash")
            << u"/opt/v/bin/"_qs << u"/opt/v/bin/"_qs
            << QStringList{u"/opt/v/bin/logo.jpg"_qs, u"/opt/v/bin/logo.jpg"_qs, u"logo.jpg"_qs};
        QTest::newRow("folders unknown")
            << QString() << QString() << QStringList{QString(), QString(), u"logo.jpg"_qs};
    }
    void candidates() {
        QFETCH(QString, exeFolder);
        QFETCH(QString, resources);
        QFETCH(QStringList, candidates);
        QCOMPARE(sideFileCandidates(u"logo.jpg", exeFolder, resources), candidates);
    }

    void runningProgram() {
        QCOMPARE(defaultSideFileCandidates(u"logo.jpg").first(),
                 QCoreApplication::applicationDirPath() + u"/logo.jpg"_qs);
    }
};

QTEST_GUILESS_MAIN(TestResourcePaths)
#include "tst_resourcepaths.moc"
