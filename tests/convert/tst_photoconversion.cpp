#include "cmykjpeg.h"
#include "colour/lcmspointers.h"
#include "conversionfailure.h"
#include "core/imagesizelimit.h"
#include "exifblob.h"
#include "files/namelimit.h"
#include "heicfixture.h"
#include "jpeg/exif.h"
#include "jpeg/jpegencoder.h"
#include "jpegsegments.h"
#include "photoconversion.h"
#include "testmounts.h"
#include "testpattern.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <optional>

#ifndef __has_feature // GCC names AddressSanitizer in __SANITIZE_ADDRESS__ only
#define __has_feature(feature) 0
#endif
// AddressSanitizer's shadow memory takes terabytes of addresses: no address-space limit then.
#if defined(Q_OS_LINUX) && !defined(__SANITIZE_ADDRESS__) && !__has_feature(address_sanitizer)
#define ADDRESS_SPACE_LIMITS
#endif

namespace {

#ifdef ADDRESS_SPACE_LIMITS
// The address space the test program has mapped so far.
rlim_t mappedBytes() {
    QFile statm(u"/proc/self/statm"_qs);
    if (!statm.open(QIODevice::ReadOnly))
        qFatal("Cannot read /proc/self/statm");
    return rlim_t(statm.readAll().split(' ').first().toLongLong()) * rlim_t(getpagesize());
}
#endif

constexpr quint8 app1 = 0xE1;
constexpr quint8 app2 = 0xE2;
constexpr quint8 dqt = 0xDB;
const QSize fixtureSize{96, 64};

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A sound sRGB profile that a private tag makes larger than a JPEG holds.
QByteArray oversizedProfile() {
    const CmsProfilePtr profile(cmsCreate_sRGBProfile());
    const QByteArray padding(maxIccProfileSize, '\0');
    cmsWriteRawTag(profile.get(), cmsTagSignature(0x70616464), padding.constData(),
                   cmsUInt32Number(padding.size()));
    return iccBytesOf(profile.get());
}

QByteArray encodedWithQt(const QImage &image, const char *format) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return buffer.data();
}

QImage transparent(const QImage &image) {
    QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(argb.scanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            row[x] = row[x] & RGB_MASK;
    }
    return argb;
}

QImage withColorSpace(QImage image, const QColorSpace &space) {
    image.setColorSpace(space);
    return image;
}

QByteArray exifPayload(TiffByteOrder order, quint16 orientation) {
    return exifHeader.toByteArray() + makeExifTiff(order, orientation, 40);
}

QByteArray heifExifItemWithOffset(quint32 offset) {
    QByteArray item = heifExifItem(makeExifTiff(TiffByteOrder::BigEndian, 1));
    qToBigEndian(offset, item.data());
    return item;
}

// A QFile that makes `taken` exist at its first write, as another program might.
class TakingFile : public QFile {
public:
    explicit TakingFile(QStringList taken)
        : m_taken(std::move(taken)) {}

protected:
    qint64 writeData(const char *data, qint64 size) override {
        for (const QString &path : std::exchange(m_taken, {}))
            writeFixture(path, "precious");
        return QFile::writeData(data, size);
    }

private:
    QStringList m_taken;
};

// Resets the peak of the memory the process holds, so that peakMemoryGrowth() measures from now
// on; false where the system can't.
bool resetPeakMemory() {
    QFile clearRefs(u"/proc/self/clear_refs"_qs);
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

// One of the process's memory figures in /proc/self/status, in bytes.
qint64 memoryFigure(QByteArrayView name) {
    QFile status(u"/proc/self/status"_qs);
    if (!status.open(QIODevice::ReadOnly))
        qFatal("Cannot read /proc/self/status");
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name.toByteArray() + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').first().toLongLong() * 1024;
    }
    qFatal("No %s in /proc/self/status", name.data());
}

// `icc` as a profile of another colour space: its header's signature for it replaced.
QByteArray withColourSpaceSignature(QByteArray icc, QByteArrayView signature) {
    icc.replace(16, 4, signature.toByteArray());
    return icc;
}

// A JPEG with `icc` in APP2, as libjpeg and Qt write it: one chunk, numbered 1 of 1.
QByteArray withIcc(const QByteArray &jpeg, const QByteArray &icc) {
    return withJpegSegment(jpeg, app2, QByteArray("ICC_PROFILE\0\1\1", 14) + icc);
}

} // namespace

class TestPhotoConversion : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.emplace().isValid()); }
    void cleanup() { m_dir.reset(); }

    // Grids of tiles, as phones store photos, are turned band by band.
    void rotatedPhotoComesOutUpright_data() {
        QTest::addColumn<int>("rotation");
        QTest::addColumn<quint16>("orientation");
        QTest::addColumn<TiffByteOrder>("order");
        QTest::addColumn<QSize>("tile");
        const std::pair<int, quint16> turns[] = {{0, 1}, {90, 6}, {180, 3}, {270, 8}};
        for (const auto &[rotation, orientation] : turns) {
            QTest::addRow("irot %d, orientation %d, II", rotation, orientation)
                << rotation << orientation << TiffByteOrder::LittleEndian << QSize();
            QTest::addRow("irot %d, orientation %d, MM", rotation, orientation)
                << rotation << orientation << TiffByteOrder::BigEndian << QSize();
            QTest::addRow("grid, irot %d, orientation %d", rotation, orientation)
                << rotation << orientation << TiffByteOrder::LittleEndian << QSize(64, 64);
        }
    }
    void rotatedPhotoComesOutUpright() {
        QFETCH(int, rotation);
        QFETCH(quint16, orientation);
        QFETCH(TiffByteOrder, order);
        QFETCH(QSize, tile);
        const QSize size = tile.isEmpty() ? fixtureSize : QSize(128, 64);
        const QString input = path(u"IMG_0001.HEIC"_qs);
        writeHeic(input, {.size = size,
                          .rotation = rotation,
                          .exifItem = heifExifItem(makeExifTiff(order, orientation, 40)),
                          .tile = tile});

        const QString output = convertPhoto(input, {90});
        const QImage image(output);
        QCOMPARE(image.size(), size);
        const QString mismatch = patternMismatch(image);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        QCOMPARE(jpegSegments(readFile(output), app1), QByteArrayList{exifPayload(order, 1)});
    }

    void exifItems_data() {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QByteArrayList>("segments");
        const QByteArray tiff = makeExifTiff(TiffByteOrder::LittleEndian, 1);
        QTest::newRow("none") << QByteArray() << QByteArrayList{};
        QTest::newRow("offset 0, as libheif writes it")
            << heifExifItem(tiff, {}) << QByteArrayList{exifHeader.toByteArray() + tiff};
        QTest::newRow("offset outside the item: converts without EXIF")
            << heifExifItemWithOffset(0x00FFFFFF) << QByteArrayList{};
    }
    void exifItems() {
        QFETCH(QByteArray, item);
        QFETCH(QByteArrayList, segments);
        const QString input = path(u"IMG.heic"_qs);
        writeHeic(input, {.exifItem = item});
        QCOMPARE(jpegSegments(readFile(convertPhoto(input, {90})), app1), segments);
    }

    void anyContentWithAHeicName_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QSize>("size");
        const QImage pattern = testPattern(fixtureSize);
        QTest::newRow("HEIC") << makeHeic({.size = fixtureSize}) << fixtureSize;
        QTest::newRow("HEIC, odd size") << makeHeic({.size = {33, 17}}) << QSize(33, 17);
        QTest::newRow("HEIC, 10-bit")
            << makeHeic({.size = fixtureSize, .bitDepth = 10}) << fixtureSize;
        QTest::newRow("HEIC, transparent")
            << makeHeic({.size = fixtureSize, .alpha = true}) << fixtureSize;
        QTest::newRow("HEIC, 10-bit, transparent")
            << makeHeic({.size = fixtureSize, .bitDepth = 10, .alpha = true}) << fixtureSize;
        // The file's primary-item entry names a thumbnail of the photo.
        QTest::newRow("HEIC whose primary image is a thumbnail")
            << makeHeic({.size = {128, 96}, .primaryThumb = 32}) << QSize(128, 96);
        QTest::newRow("HEIC grid")
            << makeHeic({.size = {200, 150}, .tile = {64, 64}}) << QSize(200, 150);
        QTest::newRow("HEIC grid, 10-bit")
            << makeHeic({.size = {200, 150}, .bitDepth = 10, .tile = {64, 64}}) << QSize(200, 150);
        QTest::newRow("JPEG") << encodedWithQt(pattern, "JPEG") << fixtureSize;
        QTest::newRow("JPEG in CMYK") << makeCmykJpeg(fixtureSize, CmykJpeg::Plain) << fixtureSize;
        QTest::newRow("JPEG in CMYK, Adobe's inverted")
            << makeCmykJpeg(fixtureSize, CmykJpeg::AdobeInverted) << fixtureSize;
        QTest::newRow("JPEG in YCCK, Adobe's inverted")
            << makeCmykJpeg(fixtureSize, CmykJpeg::AdobeYcckInverted) << fixtureSize;
        QTest::newRow("PNG") << encodedWithQt(pattern, "PNG") << fixtureSize;
        QTest::newRow("PNG, transparent")
            << encodedWithQt(transparent(pattern), "PNG") << fixtureSize;
        QTest::newRow("WebP") << encodedWithQt(pattern, "WEBP") << fixtureSize;
        QTest::newRow("TIFF") << encodedWithQt(pattern, "TIFF") << fixtureSize;
        QTest::newRow("BMP") << encodedWithQt(pattern, "BMP") << fixtureSize;
    }
    void anyContentWithAHeicName() {
        QFETCH(QByteArray, content);
        QFETCH(QSize, size);
        QVERIFY(!content.isEmpty());
        const QString input = path(u"photo.heic"_qs);
        writeFixture(input, content);

        const QString output = convertPhoto(input, {90});
        QImageReader reader(output);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        const QImage image = reader.read();
        QCOMPARE(image.size(), size);
        // Transparent pixels keep their colour: alpha is dropped, not blended.
        const QString mismatch = patternMismatch(image);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }

    // A JPEG's pixels aren't turned, so its orientation must stay as it was.
    void jpegInputKeepsItsExif() {
        const QByteArray exif = exifPayload(TiffByteOrder::BigEndian, 6);
        const QString input = path(u"photo.heic"_qs);
        writeFixture(input,
                     withJpegSegment(encodedWithQt(testPattern(fixtureSize), "JPEG"), app1, exif));
        QCOMPARE(jpegSegments(readFile(convertPhoto(input, {90})), app1), QByteArrayList{exif});
    }

    void locationRemovedOnRequest_data() {
        QTest::addColumn<QByteArray>("tiff");
        QTest::addColumn<bool>("removeLocation");
        QTest::addColumn<QByteArrayList>("payloads"); // the JPEG's EXIF
        const auto payload = [](const QByteArray &tiff) {
            return exifHeader.toByteArray() + tiff;
        };
        for (const TiffByteOrder order : {TiffByteOrder::LittleEndian, TiffByteOrder::BigEndian}) {
            const char *const orderName = order == TiffByteOrder::BigEndian ? "MM" : "II";
            const GpsExifTiff gps = makeGpsExifTiff(order, GpsPointer::Middle);
            QTest::addRow("%s, kept", orderName)
                << gps.tiff << false << QByteArrayList{payload(gps.tiff)};
            QTest::addRow("%s, removed", orderName)
                << gps.tiff << true << QByteArrayList{payload(gps.withoutGps)};
            const QByteArray none = makeGpsExifTiff(order, GpsPointer::None).tiff;
            QTest::addRow("%s, none there", orderName)
                << none << true << QByteArrayList{payload(none)};
            // The GPS IFD pointer leads out of the block: where the location is can't be told.
            QByteArray lost = gps.tiff;
            const quint32 outside = 0xffffff00;
            if (order == TiffByteOrder::BigEndian)
                qToBigEndian(outside, lost.data() + gps.gpsPointer + 8);
            else
                qToLittleEndian(outside, lost.data() + gps.gpsPointer + 8);
            QTest::addRow("%s, lost pointer, kept", orderName)
                << lost << false << QByteArrayList{payload(lost)};
            QTest::addRow("%s, lost pointer, EXIF left out", orderName)
                << lost << true << QByteArrayList{};
        }
    }
    void locationRemovedOnRequest() {
        QFETCH(QByteArray, tiff);
        QFETCH(bool, removeLocation);
        QFETCH(QByteArrayList, payloads);
        const QString input = path(u"photo.heic"_qs);
        writeFixture(input, withJpegSegment(encodedWithQt(testPattern(fixtureSize), "JPEG"), app1,
                                            exifHeader.toByteArray() + tiff));
        const QString output = convertPhoto(input, {90, removeLocation});
        QCOMPARE(jpegSegments(readFile(output), app1), payloads);
    }

    void colourProfile_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("sourceIcc"); // to come out byte for byte, when there is one
        QTest::addColumn<QColorSpace>("expected"); // invalid: no profile in the JPEG
        const QImage pattern = testPattern(fixtureSize);
        const QByteArray adobe = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
        QTest::newRow("HEIC with an ICC profile")
            << makeHeic({.iccProfile = adobe}) << adobe << QColorSpace(QColorSpace::AdobeRgb);
        QTest::newRow("HEIC with nclx Display P3")
            << makeHeic({.nclxPrimaries = 12}) << QByteArray()
            << QColorSpace(QColorSpace::DisplayP3);
        QTest::newRow("HEIC with libheif's default nclx (sRGB)")
            << makeHeic() << QByteArray() << QColorSpace();
        QTest::newRow("JPEG with an ICC profile") << withIcc(encodedWithQt(pattern, "JPEG"), adobe)
                                                  << adobe << QColorSpace(QColorSpace::AdobeRgb);
        // Its profile describes the inks, which are RGB in the JPEG.
        QTest::newRow("CMYK JPEG with a CMYK profile")
            << withIcc(makeCmykJpeg(fixtureSize, CmykJpeg::AdobeInverted),
                       withColourSpaceSignature(adobe, "CMYK"))
            << QByteArray() << QColorSpace();
        QTest::newRow("PNG with an ICC profile")
            << encodedWithQt(withColorSpace(pattern, QColorSpace::AdobeRgb), "PNG") << adobe
            << QColorSpace(QColorSpace::AdobeRgb);
        QTest::newRow("PNG in sRGB")
            << encodedWithQt(withColorSpace(pattern, QColorSpace::SRgb), "PNG") << QByteArray()
            << QColorSpace();
    }
    void colourProfile() {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, sourceIcc);
        QFETCH(QColorSpace, expected);
        const QString input = path(u"IMG.heic"_qs);
        writeFixture(input, content);

        const QString output = convertPhoto(input, {90});
        if (!expected.isValid()) {
            QCOMPARE(jpegSegments(readFile(output), app2), QByteArrayList{});
            return;
        }
        const QColorSpace embedded = QImage(output).colorSpace();
        QCOMPARE(embedded, expected);
        if (!sourceIcc.isEmpty())
            QCOMPARE(embedded.iccProfile(), sourceIcc);
    }

    void failsAndLeavesNoJpeg_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("messagePart");
        const QByteArray heic = makeHeic({.size = fixtureSize});
        const QByteArray jpeg = encodedWithQt(testPattern(fixtureSize), "JPEG");
        const QByteArray png = encodedWithQt(testPattern(fixtureSize), "PNG");
        QTest::newRow("empty") << QByteArray() << u"empty"_qs;
        QTest::newRow("garbage") << QByteArray(4000, '\x5A') << u"Unrecognised"_qs;
        QTest::newRow("text") << QByteArray("Not a photo at all.\n") << u"Unrecognised"_qs;
        QTest::newRow("HEIC cut in half") << heic.left(heic.size() / 2) << u"HEIF"_qs;
        QTest::newRow("HEIC header only") << heic.left(40) << u"HEIF"_qs;
        // Tiles are decoded while the JPEG is encoded; the last one fails.
        const QByteArray grid = makeHeic({.size = {256, 256}, .tile = {64, 64}});
        QTest::newRow("HEIC grid cut short") << grid.left(grid.size() - 100) << u"HEIF"_qs;
        // libheif 1.19 would write past the picture's end to put it together.
        QTest::newRow("HEIC grid of tiles of an odd size")
            << makeHeic({.size = {128, 96}, .tile = {65, 64}}) << u"odd size"_qs;
        QTest::newRow("HEIC grid with a tile unlike the others")
            << makeHeic({.size = {256, 256}, .tile = {64, 64}, .lastTileChroma = 444})
            << u"tiles of its grid"_qs;
        QTest::newRow("10-bit HEIC grid with a tile unlike the others")
            << makeHeic(
                   {.size = {256, 256}, .bitDepth = 10, .tile = {64, 64}, .lastTileChroma = 444})
            << u"tiles of its grid"_qs;
        QTest::newRow("JPEG cut short") << jpeg.left(jpeg.size() * 2 / 3) << u"damaged"_qs;
        const QByteArray cutInImageData = jpeg.left((jpeg.indexOf("\xFF\xDA") + jpeg.size()) / 2);
        QTest::newRow("JPEG cut in its image data") << cutInImageData << u"damaged"_qs;
        QTest::newRow("JPEG cut in its image data, then closed with its end marker")
            << cutInImageData + "\xFF\xD9" << u"damaged"_qs;
        // As a file that was given its size before it was written: the image data ends at a
        // marker, not at the file's end (libjpeg's "premature end of data segment").
        QTest::newRow("JPEG cut in its image data, then its end marker and zeros")
            << cutInImageData + "\xFF\xD9" + QByteArray(8192, '\0') << u"damaged"_qs;
        QTest::newRow("PNG cut short") << png.left(png.size() / 2) << u"PNG"_qs;
        // Found by fuzz_convert: Qt's MNG reader returns no image and no reason. The Windows
        // build has no MNG reader.
        if (QImageReader::supportedImageFormats().contains("mng")) {
            QTest::newRow("mng-without-image")
                << QByteArray::fromBase64("ik1ORw0KGgoAAAAAAAAAAAAAAOEA/wA=")
                << u"MNG image: the"_qs;
        }
        QTest::newRow("ICC profile too large for a JPEG's 255 segments")
            << makeHeic({.iccProfile = oversizedProfile()}) << u"colour profile"_qs;
        QTest::newRow("EXIF too large for one JPEG segment")
            << makeHeic({.exifItem = heifExifItem(
                             makeExifTiff(TiffByteOrder::BigEndian, 6, maxSegmentPayloadSize))})
            << u"EXIF"_qs;
    }
    void failsAndLeavesNoJpeg() {
        QFETCH(QByteArray, content);
        QFETCH(QString, messagePart);
        const QString input = path(u"IMG.heic"_qs);
        writeFixture(input, content);

        const std::optional<QString> message = conversionFailure(input);
        QVERIFY(message);
        QVERIFY2(message->contains(messagePart, Qt::CaseInsensitive), qPrintable(*message));
        QVERIFY2(!message->contains(u"Unknown error"_qs), qPrintable(*message));
        QCOMPARE(entries(), QStringList{u"IMG.heic"_qs});
        QCOMPARE(readFile(input), content);
    }

    // The file may have gone, or become something else, since it was chosen.
    void inputThatIsNoLongerAFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("messagePart");
        QTest::newRow("gone") << u"gone"_qs << missingFileReason();
        QTest::newRow("a folder now") << u"folder"_qs << u"it is a folder."_qs;
#ifdef Q_OS_UNIX
        // Either would hang the program: a pipe blocks, a device never ends.
        QTest::newRow("a pipe now") << u"pipe"_qs << u"not a regular file"_qs;
        QTest::newRow("a link to /dev/zero now") << u"device"_qs << u"not a regular file"_qs;
#endif
    }
    void inputThatIsNoLongerAFile() {
        QFETCH(QString, kind);
        QFETCH(QString, messagePart);
        const QString input = path(u"IMG.heic"_qs);
        if (kind == u"folder"_qs)
            QVERIFY(QDir().mkdir(input));
#ifdef Q_OS_UNIX
        if (kind == u"pipe"_qs)
            QCOMPARE(mkfifo(QFile::encodeName(input).constData(), 0600), 0);
        if (kind == u"device"_qs)
            QVERIFY(QFile::link(u"/dev/zero"_qs, input));
#endif

        const std::optional<QString> message = conversionFailure(input);
        QVERIFY(message);
        QVERIFY2(message->startsWith(u"Cannot open "_qs + QDir::toNativeSeparators(input)),
                 qPrintable(*message));
        QVERIFY2(message->contains(messagePart), qPrintable(*message));
        QCOMPARE(entries(), kind == u"gone"_qs ? QStringList{} : QStringList{u"IMG.heic"_qs});
    }

    // The window catches conversion failures only; running out of memory must be one of them.
    void outOfMemoryIsAConversionFailure() {
#ifdef ADDRESS_SPACE_LIMITS
        const QString input = path(u"IMG.heic"_qs);
        QFile file(input);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(qint64(512) << 20));
        file.close();
        rlimit original{};
        QCOMPARE(getrlimit(RLIMIT_AS, &original), 0);
        rlimit limited = original;
        limited.rlim_cur = mappedBytes() + (qint64(256) << 20); // the file doesn't fit
        QCOMPARE(setrlimit(RLIMIT_AS, &limited), 0);
        const std::optional<QString> message = conversionFailure(input);
        setrlimit(RLIMIT_AS, &original);

        QVERIFY(message);
        QCOMPARE(*message, u"Not enough memory to convert this photo."_qs);
        QCOMPARE(entries(), QStringList{u"IMG.heic"_qs});
#else
        QSKIP("Needs Linux address-space limits, and no AddressSanitizer.");
#endif
    }

    // What a crash left behind goes with the next conversion into the folder, once it is stale.
    void staleLeftoversAreRemoved() {
        writeHeic(path(u"IMG.heic"_qs));
        for (const auto &[name, minutesOld] : {std::pair(u".IMG.jpg.partial-Ab3xYz"_qs, 60),
                                               std::pair(u".IMG.jpg.partial-Cd4xYz"_qs, 1)}) {
            QFile partial(path(name));
            QVERIFY(partial.open(QIODevice::WriteOnly | QIODevice::NewOnly));
            QVERIFY(partial.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60 * minutesOld),
                                        QFileDevice::FileModificationTime));
        }

        convertPhoto(path(u"IMG.heic"_qs), {90});
        QCOMPARE(entries(),
                 (QStringList{u".IMG.jpg.partial-Cd4xYz"_qs, u"IMG.heic"_qs, u"IMG.jpg"_qs}));
    }

    void existingFileIsNeverOverwritten() {
        const QString input = path(u"IMG.heic"_qs);
        const QByteArray heic = makeHeic();
        writeFixture(input, heic);
        writeFixture(path(u"IMG.jpg"_qs), "precious");

        QCOMPARE(convertPhoto(input, {90}), QDir::toNativeSeparators(path(u"IMG_1.jpg"_qs)));
        QCOMPARE(readFile(path(u"IMG.jpg"_qs)), "precious");
        QCOMPARE(readFile(input), heic);
    }

    // Something took the chosen name while the JPEG was written: it goes to the next free one.
    void nameTakenDuringTheWrite_data() {
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("output");
        for (const bool hidden : {false, true}) {
            const char *way = hidden ? "hidden" : "system's way";
            QTest::addRow("%s, IMG.jpg", way)
                << hidden << QStringList{u"IMG.jpg"_qs} << u"IMG_1.jpg"_qs;
            QTest::addRow("%s, IMG.jpg and IMG_1.jpg", way)
                << hidden << QStringList{u"IMG.jpg"_qs, u"IMG_1.jpg"_qs} << u"IMG_2.jpg"_qs;
        }
    }
    void nameTakenDuringTheWrite() {
        QFETCH(bool, hidden);
        QFETCH(QStringList, taken);
        QFETCH(QString, output);
        writeHeic(path(u"IMG.heic"_qs));
        QStringList takenPaths;
        for (const QString &name : taken)
            takenPaths.append(path(name));
        const OutputFileMaker takingOutput = [&](const QString &jpegPath) {
            auto file = std::make_unique<TakingFile>(takenPaths);
            return hidden ? createHiddenJpegFile(jpegPath, std::move(file))
                          : createNewJpegFile(jpegPath, std::move(file));
        };

        QCOMPARE(convertPhoto(path(u"IMG.heic"_qs), {90}, takingOutput),
                 QDir::toNativeSeparators(path(output)));
        for (const QString &name : taken)
            QCOMPARE(readFile(path(name)), "precious");
        QVERIFY(!QImage(path(output)).isNull());
        QCOMPARE(entries(), QStringList{u"IMG.heic"_qs} + taken + QStringList{output});
    }

    // A file larger than any photo can be is refused before anything is read from it. Within
    // that size, a file is read only as far as its format needs: a few bytes when it is no photo
    // at all.
    void largeFiles_data() {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("messagePart"); // empty: converts
        const QString tooLarge =
            u"larger than any photo of up to %1 megapixels can be"_qs.arg(maxImagePixels / 1000000);
        QTest::newRow("4 GiB") << QByteArray() << (qint64(4) << 30) << tooLarge;
        QTest::newRow("a byte too large") << makeHeic() << maxPhotoFileBytes + 1 << tooLarge;
        QTest::newRow("as large as a photo can be, no photo")
            << QByteArray() << maxPhotoFileBytes << u"Unrecognised"_qs;
        QTest::newRow("a HEIC followed by nothing up to that size")
            << makeHeic() << maxPhotoFileBytes << QString();
    }
    void largeFiles() {
        QFETCH(QByteArray, start);
        QFETCH(qint64, size);
        QFETCH(QString, messagePart);
        const QString input = path(u"IMG.heic"_qs);
        QFile file(input);
        // Sparse: the file takes no room on the disk.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(start) == start.size() &&
                file.resize(size));
        file.close();
        const bool measured = resetPeakMemory();
        const qint64 before = measured ? memoryFigure("VmRSS") : 0;

        const std::optional<QString> message = conversionFailure(input);
        if (messagePart.isEmpty()) {
            QVERIFY2(!message, qPrintable(message.value_or(QString())));
            QVERIFY(!QImage(path(u"IMG.jpg"_qs)).isNull());
        } else {
            QVERIFY(message);
            QVERIFY2(message->contains(messagePart), qPrintable(*message));
        }
        if (!measured)
            QSKIP("The peak of the memory held is known on Linux only.");
        const qint64 growth = memoryFigure("VmHWM") - before;
        QVERIFY2(growth < (qint64(64) << 20), qPrintable(u"%1 MiB more"_qs.arg(growth >> 20)));
    }

    void outputNames_data() {
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QStringList>("outputs");
        QTest::newRow("same stem twice in one batch")
            << QStringList{u"IMG_7.heif"_qs, u"IMG_7.HEIC"_qs}
            << QStringList{u"IMG_7.jpg"_qs, u"IMG_7_1.jpg"_qs};
        QTest::newRow("dot names") << QStringList{u".heic"_qs, u"a..heic"_qs, u"a.b.heic"_qs}
                                   << QStringList{u".heic.jpg"_qs, u"a..jpg"_qs, u"a.b.jpg"_qs};
        QTest::newRow("non-ASCII")
            << QStringList{u"Ünïcødé 写真.HEIC"_qs} << QStringList{u"Ünïcødé 写真.jpg"_qs};
    }
    void outputNames() {
        QFETCH(QStringList, inputs);
        QFETCH(QStringList, outputs);
        const QByteArray heic = makeHeic();
        for (const QString &input : inputs)
            writeFixture(path(input), heic);
        for (qsizetype i = 0; i < inputs.size(); ++i) {
            const QString output = convertPhoto(path(inputs[i]), {90});
            QCOMPARE(output, QDir::toNativeSeparators(path(outputs[i])));
            QVERIFY(!QImage(output).isNull());
        }
    }

    // Photos whose names take all a name may (255 bytes on this machine's file systems): their
    // JPEGs' names are cut short to fit, and so are the hidden partial files' they are written in.
    void namesAtTheLimit_data() {
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("taken");
        QTest::addColumn<QString>("output");
        const auto a = [](qsizetype count) {
            return QString(count, u'a');
        };
        for (const bool hidden : {false, true}) {
            const char *way = hidden ? "hidden" : "system's way";
            QTest::addRow("%s, 255 bytes, no extension", way)
                << hidden << a(255) << QString() << a(251) + u".jpg"_qs;
            QTest::addRow("%s, 250 bytes and .heic, its .jpg taken", way)
                << hidden << a(250) + u".heic"_qs << a(250) + u".jpg"_qs << a(249) + u"_1.jpg"_qs;
            QTest::addRow("%s, a four-byte character across the limit", way)
                << hidden << a(248) + u"📷"_qs << QString() << a(248) + u".jpg"_qs;
            QTest::addRow("%s, three bytes a character, 255 bytes", way)
                << hidden << u"写"_qs.repeated(85) << QString()
                << u"写"_qs.repeated(83) + u".jpg"_qs;
        }
    }
    void namesAtTheLimit() {
        if (nameLimitIn(m_dir->path()) != 255 || nameLength(u"é"_qs) != 2)
            QSKIP("The rows are for names of up to 255 bytes in UTF-8, as most Unix file systems "
                  "take.");
        QFETCH(bool, hidden);
        QFETCH(QString, input);
        QFETCH(QString, taken);
        QFETCH(QString, output);
        writeHeic(path(input));
        QStringList expected{input, output};
        if (!taken.isEmpty()) {
            writeFixture(path(taken), "taken");
            expected.append(taken);
        }
        const OutputFileMaker makeOutput = [hidden](const QString &jpegPath) {
            return hidden ? createHiddenJpegFile(jpegPath, std::make_unique<QFile>())
                          : createNewJpegFile(jpegPath, std::make_unique<QFile>());
        };

        const std::optional<QString> message = conversionFailure(path(input), makeOutput);

        QVERIFY2(!message, qPrintable(message.value_or(QString())));
        QCOMPARE(QImage(path(output)).size(), HeicFixture().size);
        expected.sort();
        QCOMPARE(entries(), expected);
    }

    // The file system refuses the JPEG: its folder may not be written to. Permissions don't stop
    // root, a read-only mount does.
    void uncreatableOutputFailsAndLeavesNothing() {
#ifndef Q_OS_UNIX
        QSKIP("Windows lets a read-only folder take new files.");
#endif
        writeHeic(path(u"IMG.heic"_qs));
        TestMounts mounts;
        const QFileDevice::Permissions permissions = QFile::permissions(m_dir->path());
        QVERIFY(
            QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const bool permissionsStop = !QFileInfo(m_dir->path()).isWritable();
        if (!permissionsStop) {
            QVERIFY(QFile::setPermissions(m_dir->path(), permissions));
            if (!mounts.makeReadOnly(m_dir->path()))
                QSKIP(qPrintable(u"No read-only mount: "_qs + mounts.error()));
        }

        const std::optional<QString> message = conversionFailure(path(u"IMG.heic"_qs));
        if (permissionsStop)
            QVERIFY(QFile::setPermissions(m_dir->path(), permissions));
        QVERIFY(message);
        QVERIFY2(message->startsWith(u"Cannot create"_qs), qPrintable(*message));
        QCOMPARE(entries(), QStringList{u"IMG.heic"_qs});
    }

    // A file-size limit makes the write itself fail after the file was created.
    // A grid's JPEG is encoded into memory while its tiles are decoded, then written at once.
    void failedWriteRemovesTheFile_data() {
        QTest::addColumn<HeicFixture>("fixture");
        QTest::newRow("written while encoded") << HeicFixture{.size = {256, 256}};
        QTest::newRow("grid, written at once") << HeicFixture{.size = {256, 256}, .tile = {64, 64}};
    }
    void failedWriteRemovesTheFile() {
#ifdef Q_OS_UNIX
        QFETCH(HeicFixture, fixture);
        const QString input = path(u"IMG.heic"_qs);
        writeHeic(input, fixture);
        rlimit original{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &original), 0);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = original;
        limited.rlim_cur = 512;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        const std::optional<QString> message = conversionFailure(input);
        setrlimit(RLIMIT_FSIZE, &original);
        std::signal(SIGXFSZ, previousHandler);

        QVERIFY(message);
        QVERIFY2(message->startsWith(u"Cannot write"_qs), qPrintable(*message));
        QCOMPARE(entries(), QStringList{u"IMG.heic"_qs});
#else
        QSKIP("Needs a Unix file-size limit.");
#endif
    }

    void qualityReachesTheEncoder_data() {
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("lumaDcStep"); // the IJG table's 16 scaled for this quality
        QTest::newRow("50") << 50 << 16;
        QTest::newRow("75") << 75 << 8;
        QTest::newRow("95") << 95 << 2;
        QTest::newRow("100") << 100 << 1;
    }
    void qualityReachesTheEncoder() {
        QFETCH(int, quality);
        QFETCH(int, lumaDcStep);
        const QString input = path(u"IMG.heic"_qs);
        writeHeic(input);
        const QByteArrayList tables = jpegSegments(readFile(convertPhoto(input, {quality})), dqt);
        QVERIFY(!tables.isEmpty());
        QCOMPARE(tables.first().left(2), QByteArray("\0", 1) + char(lumaDcStep));
    }

private:
    QString path(const QString &name) const {
        return m_dir->filePath(name);
    }

    QStringList entries() const {
        return QDir(m_dir->path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Name);
    }

    std::optional<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestPhotoConversion)
#include "tst_photoconversion.moc"
