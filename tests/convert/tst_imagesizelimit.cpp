#include "conversionfailure.h"
#include "core/imagesizelimit.h"
#include "heicfixture.h"
#include "photoconversion.h"
#include "testpattern.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <optional>

// Decompression bombs: a few hundred bytes that declare an image of billions of pixels must fail
// on the declared size, before the decoder allocates for it.

namespace {

QByteArray encodedWithQt(const QImage &image, const char *format, bool progressive = false) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return buffer.data();
}

// A HEIC whose one 'ispe' box declares `width` × `height`; its picture stays 64 × 64.
QByteArray heicDeclaring(quint32 width, quint32 height) {
    QByteArray heic = makeHeic({.size = {64, 64}});
    Q_ASSERT(heic.count("ispe") == 1 && !heic.contains("clap"));
    const qsizetype ispe = heic.indexOf("ispe");
    qToBigEndian(width, heic.data() + ispe + 8);
    qToBigEndian(height, heic.data() + ispe + 12);
    return heic;
}

// A JPEG whose frame header (SOF0, or SOF2 when progressive) declares `width` × `height`.
QByteArray jpegDeclaring(quint16 width, quint16 height, bool progressive) {
    QByteArray jpeg = encodedWithQt(testPattern({64, 64}), "JPEG", progressive);
    const qsizetype frame = jpeg.indexOf(progressive ? "\xFF\xC2" : "\xFF\xC0");
    Q_ASSERT(frame > 0);
    qToBigEndian(height, jpeg.data() + frame + 5);
    qToBigEndian(width, jpeg.data() + frame + 7);
    return jpeg;
}

// The PNG chunk checksum (CRC-32, as in zlib).
quint32 crc32(QByteArrayView bytes) {
    quint32 crc = 0xFFFFFFFF;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

// A PNG whose header chunk declares `width` × `height`, with its checksum made to match.
QByteArray pngDeclaring(quint32 width, quint32 height) {
    QByteArray png = encodedWithQt(testPattern({64, 64}), "PNG");
    constexpr qsizetype header = 12; // after the signature and the chunk's length: "IHDR"
    Q_ASSERT(png.sliced(header, 4) == "IHDR");
    qToBigEndian(width, png.data() + header + 4);
    qToBigEndian(height, png.data() + header + 8);
    qToBigEndian(crc32(QByteArrayView(png).sliced(header, 4 + 13)), png.data() + header + 4 + 13);
    return png;
}

} // namespace

class TestImageSizeLimit : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.emplace().isValid()); }
    void cleanup() { m_dir.reset(); }

    void limit_data() {
        QTest::addColumn<qint64>("width");
        QTest::addColumn<qint64>("height");
        QTest::addColumn<QString>("refusal"); // part of the message; empty: admitted
        QTest::newRow("200 MP phone photo") << qint64(16320) << qint64(12240) << QString();
        QTest::newRow("16384 square") << qint64(16384) << qint64(16384) << QString();
        QTest::newRow("one row more") << qint64(16384) << qint64(16385) << u"268 megapixels"_qs;
        QTest::newRow("60000 square")
            << qint64(60000) << qint64(60000) << u"60000 × 60000 pixels (3600 megapixels)"_qs;
        QTest::newRow("widest JPEG") << qint64(65500) << qint64(100) << QString();
        QTest::newRow("wider than a JPEG") << qint64(65501) << qint64(100) << u"65500 pixels"_qs;
        QTest::newRow("higher than a JPEG") << qint64(8) << qint64(70000) << u"65500 pixels"_qs;
    }
    void limit() {
        QFETCH(qint64, width);
        QFETCH(qint64, height);
        QFETCH(QString, refusal);
        try {
            checkImageSize(width, height);
            QVERIFY2(refusal.isEmpty(), "admitted");
        } catch (const ConversionError &error) {
            QVERIFY2(!refusal.isEmpty(), qPrintable(error.message()));
            QVERIFY2(error.message().contains(refusal), qPrintable(error.message()));
        }
    }

    void declaredBombsFail_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("messagePart");
        QTest::newRow("HEIC declaring 60000 × 60000")
            << heicDeclaring(60000, 60000) << u"60000x60000"_qs;
        // Below libheif's own limit of 1 gigapixel: ours must be in force.
        QTest::newRow("HEIC declaring 20000 × 20000")
            << heicDeclaring(20000, 20000) << u"20000x20000"_qs;
        QTest::newRow("HEIC declaring 70000 × 64") << heicDeclaring(70000, 64) << u"65500"_qs;
        QTest::newRow("JPEG declaring 60000 × 60000")
            << jpegDeclaring(60000, 60000, false) << u"megapixels"_qs;
        QTest::newRow("progressive JPEG declaring 65500 × 65500")
            << jpegDeclaring(65500, 65500, true) << u"megapixels"_qs;
        // Qt's own allocation limit, which would refuse it too, is raised for large photos.
        QTest::newRow("PNG declaring 60000 × 60000")
            << pngDeclaring(60000, 60000) << u"megapixels"_qs;
    }
    void declaredBombsFail() {
        QFETCH(QByteArray, content);
        QFETCH(QString, messagePart);
        const QString input = m_dir->filePath(u"bomb.heic"_qs);
        writeFixture(input, content);

        QElapsedTimer timer;
        timer.start();
        const std::optional<QString> message = conversionFailure(input);
        qInfo("Failed after %lld ms: %s", timer.elapsed(), qPrintable(message.value_or(QString())));
        QVERIFY(message);
        QVERIFY2(message->contains(messagePart), qPrintable(*message));
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{u"bomb.heic"_qs});
    }

    // Qt's readers refuse images above 128 MB by default: 36 MP in 32-bit pixels.
    void largePhotoBelowTheLimitConverts() {
        const QSize size(6000, 6000);
        const QString input = m_dir->filePath(u"large.heic"_qs);
        writeFixture(input, encodedWithQt(testPattern(size), "PNG"));

        const QImage image(convertPhoto(input, {90}));
        QCOMPARE(image.size(), size);
        const QString mismatch = patternMismatch(image);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }

private:
    std::optional<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestImageSizeLimit)
#include "tst_imagesizelimit.moc"
