#include "core/conversionerror.h"
#include "exifblob.h"
#include "jpeg/exif.h"
#include "jpeg/jpegencoder.h"
#include "jpegsegments.h"
#include "testpattern.h"

#include <QBuffer>
#include <QTest>

namespace {

constexpr quint8 app1 = 0xE1;

// An EXIF payload of exactly `size` bytes, its MakerNote filling the room.
QByteArray exifPayloadOfSize(qsizetype size) {
    const auto payloadWithNote = [](qsizetype note) {
        return exifHeader.toByteArray() + makeExifTiff(TiffByteOrder::LittleEndian, 1, note);
    };
    const qsizetype overhead = payloadWithNote(5).size() - 5; // 5: stored outside its entry
    return payloadWithNote(size - overhead);
}

} // namespace

class TestJpegEncoder : public QObject {
    Q_OBJECT

private slots:
    void exifSegment_data() {
        QTest::addColumn<QByteArray>("exif");
        QTest::addColumn<bool>("fits");
        QTest::newRow("none") << QByteArray() << true;
        QTest::newRow("small") << exifPayloadOfSize(200) << true;
        QTest::newRow("largest one segment holds")
            << exifPayloadOfSize(maxSegmentPayloadSize) << true;
        QTest::newRow("one byte more") << exifPayloadOfSize(maxSegmentPayloadSize + 1) << false;
    }
    void exifSegment() {
        QFETCH(QByteArray, exif);
        QFETCH(bool, fits);
        const DecodedImage image{testPattern({64, 48}), exif, {}};
        QBuffer output;
        QVERIFY(output.open(QIODevice::WriteOnly));
        if (!fits) {
            QVERIFY_THROWS_EXCEPTION(ConversionError, encodeJpeg(image, 90, output));
            QCOMPARE(output.size(), 0);
            return;
        }
        encodeJpeg(image, 90, output);
        const QByteArray jpeg = output.data();
        QCOMPARE(jpegSegments(jpeg, app1),
                 exif.isEmpty() ? QByteArrayList() : QByteArrayList{exif});
        const QString mismatch = patternMismatch(QImage::fromData(jpeg));
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }
};

QTEST_GUILESS_MAIN(TestJpegEncoder)
#include "tst_jpegencoder.moc"
