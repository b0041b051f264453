// Writes the program's icon as a Windows .ico file holding the given sizes, resampled as the
// window icon is, for the executable's icon resource and the fallback window icon.
// Usage: makeico <icon.png> <out.ico> <size>...   (sizes from 1 to 256)
//
// Each size is stored as a PNG, which Windows reads in icons since Vista and Qt's ICO reader
// reads too; Qt's ICO writer would store a single image.

#include "lanczos.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QList>

#include <cstdio>

namespace {

constexpr int maxSide = 256;
constexpr quint16 iconType = 1;
constexpr quint16 directoryBytes = 6;
constexpr quint16 entryBytes = 16;
constexpr quint16 planes = 1;
constexpr quint16 bitsPerPixel = 32;

int fail(const QString &message) {
    std::fprintf(stderr, "makeico: %s\n", qPrintable(message));
    return 1;
}

// An entry's width and height take one byte each, 0 standing for 256.
quint8 sideByte(int side) {
    return quint8(side == maxSide ? 0 : side);
}

// The .ico file of `images`, square and at most 256 pixels wide, each stored as a PNG.
QByteArray icoFile(const QList<QImage> &images) {
    QList<QByteArray> pngs;
    for (const QImage &image : images) {
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        image.save(&png, "png");
        pngs.append(png.data());
    }
    QByteArray ico;
    QDataStream out(&ico, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(0) << iconType << quint16(images.size());
    auto offset = quint32(directoryBytes + entryBytes * images.size());
    for (qsizetype i = 0; i < images.size(); ++i) {
        const quint8 side = sideByte(images[i].width());
        // No palette, a reserved byte, then the colour planes and depth.
        out << side << side << quint8(0) << quint8(0) << planes << bitsPerPixel
            << quint32(pngs[i].size()) << offset;
        offset += quint32(pngs[i].size());
    }
    for (const QByteArray &png : pngs)
        out.writeRawData(png.constData(), int(png.size()));
    return ico;
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: makeico <icon.png> <out.ico> <size>...\n");
        return 2;
    }
    const QString sourcePath = QString::fromLocal8Bit(argv[1]);
    const QString icoPath = QString::fromLocal8Bit(argv[2]);

    QImageReader reader(sourcePath);
    const QImage icon = reader.read();
    if (icon.isNull())
        return fail(u"%1: %2"_qs.arg(sourcePath, reader.errorString()));

    QList<QImage> images;
    for (int i = 3; i < argc; ++i) {
        bool isNumber = false;
        const int side = QByteArray(argv[i]).toInt(&isNumber);
        if (!isNumber || side <= 0 || side > maxSide)
            return fail(u"not an icon size: %1"_qs.arg(QString::fromLocal8Bit(argv[i])));
        const QImage sized = scaledLanczos(icon, QSize(side, side));
        if (sized.isNull())
            return fail(u"the icon could not be resized to %1x%1 pixels"_qs.arg(side));
        images.append(sized);
    }

    QFile out(icoPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(icoFile(images)) < 0 || !out.flush())
        return fail(u"cannot write %1: %2"_qs.arg(icoPath, out.errorString()));
    return 0;
}
