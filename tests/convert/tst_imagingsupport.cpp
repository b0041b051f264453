#include "heif/imagingsupport.h"

#include <QTest>

class TestImagingSupport : public QObject {
    Q_OBJECT

private slots:
    // CTest runs this twice: as installed, and with libheif's plugin folder pointed at an empty
    // one, where libheif has no HEVC decoder.
    void reportsWhatLoaded() {
        const bool pluginsHidden = qEnvironmentVariableIsSet("LIBHEIF_PLUGIN_PATH");
        const ImagingSupport support = probeImagingSupport();
        QVERIFY(support.imageLibrary);
        QCOMPARE(support.heifDecoder, !pluginsHidden);
        QCOMPARE(support.available(), !pluginsHidden);
    }
};

QTEST_GUILESS_MAIN(TestImagingSupport)
#include "tst_imagingsupport.moc"
