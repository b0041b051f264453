// make-hdr-photo: stores a picture as a camera stores 10-bit BT.2020 photos, in a grid of
// 512x512 tiles with the curve it is given (1: BT.709's, SDR; 16: PQ; 18: HLG), through the
// tests' fixture builder: for the benchmark's HDR photos and the docs' side-by-side pictures.

#include "heicfixture.h"
#include "heifdecoder.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>

#include <cstdio>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 4) {
        std::fprintf(stderr, "Usage: make-hdr-photo SOURCE-PHOTO OUT.heic TRANSFER\n"
                             "SOURCE-PHOTO: a HEIC, JPEG or PNG; TRANSFER: 1, 16 or 18\n");
        return 2;
    }
    QFile source(arguments[1]);
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "Cannot read %s\n", qPrintable(arguments[1]));
        return 1;
    }
    const QByteArray content = source.readAll();
    const QImage picture = isHeifContent(content)
                               ? std::get<RgbPixels>(decodeHeif(content, HeifPixels::Rgb).pixels)
                               : QImage::fromData(content);
    if (picture.isNull()) {
        std::fprintf(stderr, "Cannot decode %s\n", qPrintable(arguments[1]));
        return 1;
    }
    writeHeic(arguments[2], {.size = picture.size(),
                             .bitDepth = 10,
                             .nclxPrimaries = 9,
                             .nclxTransfer = arguments[3].toInt(),
                             .nclxColours = true,
                             .nclxMatrix = 9,
                             .tile = {512, 512},
                             .picture = picture});
    return 0;
}
