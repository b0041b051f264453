#include "jpegsegments.h"
#include "photoconversion.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

// Real photos from the shared corpus (see its README for what each one holds), converted in a
// temporary copy.
class TestCorpus : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        m_corpus = qEnvironmentVariable("VELTRIA_CORPUS");
        if (m_corpus.isEmpty() || !QFileInfo(m_corpus).isDir())
            QSKIP("VELTRIA_CORPUS doesn't name the corpus folder; these tests need its photos.");
    }
    void init() { QVERIFY(m_dir.emplace().isValid()); }
    void cleanup() { m_dir.reset(); }

    void convertsRealPhotos_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qsizetype>("exifSize"); // APP1 payload; 0: none
        QTest::addColumn<qsizetype>("iccSize");  // 0: none
        QTest::newRow("iPhone, 48 tiles, ICC")
            << u"bigcat88__pillow_heif/tests/images/Pug/PUG1.HEIC"_qs << QSize(4032, 3024)
            << qsizetype(2364) << qsizetype(548);
        QTest::newRow("irot 270 with orientation 6: upright")
            << u"bigcat88__pillow_heif/tests/images/heif_other/arrow.heic"_qs << QSize(3024, 4032)
            << qsizetype(1726) << qsizetype(548);
        QTest::newRow("orientation 6 without irot: as stored")
            << u"drewnoakes__metadata-extractor-images/heic/Issue 437 (dotnet).heic"_qs
            << QSize(4000, 1848) << qsizetype(730) << qsizetype(634);
        QTest::newRow("alpha") << u"nokiatech__heif_conformance/conformance_files/C006.heic"_qs
                               << QSize(1280, 720) << qsizetype(0) << qsizetype(0);
        QTest::newRow("10-bit, BT.709 nclx")
            << u"bigcat88__pillow_heif/tests/images/heif_other/cat.hif"_qs << QSize(4240, 2832)
            << qsizetype(40956) << qsizetype(0);
        // Turned into SDR, in Display P3 with its profile.
        QTest::newRow("10-bit HDR PQ, BT.2020 nclx")
            << u"Exiv2__exiv2/test/data/Canon.HIF"_qs << QSize(2400, 1600) << qsizetype(30459)
            << qsizetype(580);
    }
    void convertsRealPhotos() {
        QFETCH(QString, file);
        QFETCH(QSize, size);
        QFETCH(qsizetype, exifSize);
        QFETCH(qsizetype, iccSize);
        const QString input = copyIn(file);

        const QString output = convertPhoto(input, {90});
        QImageReader reader(output);
        QCOMPARE(reader.size(), size);
        // Qt's reader reads the EXIF orientation: it must say upright.
        QCOMPARE(reader.transformation(), QImageIOHandler::TransformationNone);
        QFile jpeg(output);
        QVERIFY(jpeg.open(QIODevice::ReadOnly));
        const QByteArray bytes = jpeg.readAll();
        // An HDR photo's JPEG also has an APP1 segment of XMP, for its gain map.
        QByteArrayList exif = jpegSegments(bytes, 0xE1);
        exif.removeIf([](const QByteArray &payload) { return !payload.startsWith("Exif"); });
        QCOMPARE(exif.size(), exifSize > 0 ? 1 : 0);
        if (exifSize > 0)
            QCOMPARE(exif.first().size(), exifSize);
        QCOMPARE(reader.read().colorSpace().iccProfile().size(), iccSize);
    }

    void failsCleanly_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("messagePart");
        QTest::newRow("EXIF of 192 kB")
            << u"bigcat88__pillow_heif/tests/images/heif_special/xiaomi.heic"_qs << u"EXIF"_qs;
        QTest::newRow("first 50,000 bytes of a photo")
            << u"go4org__go4/media/heif/testdata/park.heic"_qs << u"HEIF"_qs;
        QTest::newRow("corrupted")
            << u"bigcat88__pillow_heif/tests/images/heif_corrupted/corrupted.hif"_qs << u"HEIF"_qs;
        QTest::newRow("empty") << u"bigcat88__pillow_heif/tests/images/heif_corrupted/empty.heic"_qs
                               << u"empty"_qs;
    }
    void failsCleanly() {
        QFETCH(QString, file);
        QFETCH(QString, messagePart);
        const QString input = copyIn(file);
        try {
            convertPhoto(input, {90});
            QFAIL("The photo converted.");
        } catch (const ConversionError &error) {
            QVERIFY2(error.message().contains(messagePart), qPrintable(error.message()));
        }
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files),
                 QStringList{QFileInfo(input).fileName()});
    }

private:
    QString copyIn(const QString &file) {
        const QString source = QDir(m_corpus).filePath(file);
        const QString copy = m_dir->filePath(QFileInfo(source).fileName());
        if (!QFile::copy(source, copy))
            qFatal("Cannot copy %s from the corpus", qPrintable(source));
        return copy;
    }

    QString m_corpus;
    std::optional<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestCorpus)
#include "tst_corpus.moc"
