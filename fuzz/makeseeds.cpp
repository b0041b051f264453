// Writes the seed corpora of the fuzz targets: small files from the tests' fixture builders.
// Usage: fuzz_makeseeds <fuzz/corpus folder>

#include "exifblob.h"
#include "heicfixture.h"
#include "jpeg/exif.h"
#include "jpegsegments.h"
#include "testpattern.h"

#include <QBuffer>
#include <QColorSpace>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace {

const QSize seedSize{32, 24};

QByteArray encodedWithQt(const QImage &image, const char *format) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return buffer.data();
}

void writeSeeds(const QDir &folder, const QList<std::pair<const char *, QByteArray>> &seeds) {
    folder.mkpath(u"."_qs);
    for (const auto &[name, content] : seeds) {
        const QString path = folder.filePath(QString::fromLatin1(name));
        QFile::remove(path);
        writeFixture(path, content);
    }
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "Usage: %s <fuzz/corpus folder>\n", argv[0]);
        return 2;
    }
    const QDir corpus(QString::fromLocal8Bit(argv[1]));
    const QByteArray littleEndian = makeExifTiff(TiffByteOrder::LittleEndian, 6);
    const QByteArray bigEndian = makeExifTiff(TiffByteOrder::BigEndian, 3, 24);
    const QByteArray heic = makeHeic({.size = seedSize, .exifItem = heifExifItem(littleEndian)});
    const QByteArray jpeg = encodedWithQt(testPattern(seedSize), "JPEG");
    const QByteArray png = encodedWithQt(testPattern(seedSize), "PNG");

    writeSeeds(corpus.filePath(u"exifsniff"_qs),
               {{"item-ii-orientation6", heifExifItem(littleEndian)},
                {"item-mm-orientation3-makernote", heifExifItem(bigEndian)},
                {"item-offset0", heifExifItem(bigEndian, {})},
                {"item-no-orientation",
                 heifExifItem(makeExifTiff(TiffByteOrder::LittleEndian, std::nullopt))},
                {"heic-start", heic.left(64)},
                {"jpeg-start", jpeg.left(64)},
                {"png-start", png.left(64)}});

    writeSeeds(
        corpus.filePath(u"convert"_qs),
        {{"exif.heic", heic},
         {"rotated-exif.heic",
          makeHeic({.size = seedSize, .rotation = 90, .exifItem = heifExifItem(bigEndian)})},
         {"deep-alpha.heic", makeHeic({.size = seedSize, .bitDepth = 10, .alpha = true})},
         {"icc.heic", makeHeic({.size = seedSize,
                                .iccProfile = QColorSpace(QColorSpace::AdobeRgb).iccProfile()})},
         {"nclx-p3.heic", makeHeic({.size = seedSize, .nclxPrimaries = 12})},
         {"grid.heic", makeHeic({.size = {128, 96}, .tile = {64, 64}})},
         {"deep-grid.heic", makeHeic({.size = {128, 96}, .bitDepth = 10, .tile = {64, 64}})},
         {"turned-limited-grid.heic",
          makeHeic({.size = {128, 96}, .rotation = 90, .fullRange = false, .tile = {64, 64}})},
         {"pq-422.heic", makeHeic({.size = seedSize,
                                   .bitDepth = 10,
                                   .nclxPrimaries = 9,
                                   .nclxTransfer = 16,
                                   .nclxColours = true,
                                   .nclxMatrix = 9,
                                   .chroma = 422})},
         {"hlg-grid.heic", makeHeic({.size = {128, 96},
                                     .bitDepth = 10,
                                     .nclxPrimaries = 9,
                                     .nclxTransfer = 18,
                                     .nclxColours = true,
                                     .nclxMatrix = 9,
                                     .tile = {64, 64}})},
         {"exif.jpg", withJpegSegment(jpeg, 0xE1, exifHeader.toByteArray() + bigEndian)},
         {"plain.png", png}});
    return 0;
}
