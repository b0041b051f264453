#include "photoconversion.h"

#include "decodedimage.h"
#include "jpegencoder.h"
#include "outputnaming.h"
#include "photodecoder.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <new>

namespace {

QString nativePath(const QString &path) {
    return QDir::toNativeSeparators(path);
}

// Removes the JPEG whose writing failed and throws `reason`.
[[noreturn]] void failRemovingIncomplete(QFile &file, const QString &reason) {
    if (!file.remove()) {
        // The folder may have gone with the write (an unplugged drive, a lost share).
        throw ConversionError(
            u"%1. The incomplete file could not be removed: %2"_qs.arg(reason, file.errorString()));
    }
    throw ConversionError(reason);
}

} // namespace

ConversionError::ConversionError(const QString &message)
    : std::runtime_error(message.toStdString()) {}

QString ConversionError::message() const {
    return QString::fromStdString(what());
}

std::unique_ptr<QFile> plainOutputFile() {
    return std::make_unique<QFile>();
}

QString convertPhoto(const QString &inputPath, int quality, const OutputFileMaker &makeOutputFile) {
    try {
        const QString outputPath = freeOutputPath(inputPath);
        const DecodedImage image = decodePhoto(readPhotoFile(inputPath));
        return writeJpegFile(outputPath, inputPath, image, quality, makeOutputFile);
    } catch (const std::bad_alloc &) {
        // Everything this photo took is released by now; the next one may well fit.
        throw ConversionError(u"Not enough memory to convert this photo."_qs);
    }
}

QByteArray readPhotoFile(const QString &path) {
    // Reading a pipe or a device (or a link to one) would block or never end.
    if (const QFileInfo info(path); info.exists() && !info.isFile()) {
        throw ConversionError(u"Cannot open %1: it is %2."_qs.arg(
            nativePath(path), info.isDir() ? u"a folder"_qs : u"not a regular file"_qs));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ConversionError(u"Cannot open %1: %2"_qs.arg(nativePath(path), file.errorString()));
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ConversionError(u"Cannot read %1: %2"_qs.arg(nativePath(path), file.errorString()));
    return content;
}

QString writeJpegFile(QString path, const QString &inputPath, const DecodedImage &image,
                      int quality, const OutputFileMaker &makeOutputFile) {
    // The file is created only once the photo is decoded completely, so that a photo that turns
    // out not to decode leaves nothing behind. A photo still decoding while it is encoded goes
    // to memory first: its JPEG is a fraction of its pixels.
    QBuffer encoded;
    if (!image.isComplete()) {
        encoded.open(QIODevice::WriteOnly);
        encodeJpeg(image, quality, encoded);
        encoded.close();
    }

    const std::unique_ptr<QFile> output = makeOutputFile();
    QFile &file = *output;
    file.setFileName(path);
    // Unbuffered: the encoder hands over large chunks already.
    while (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        if (!isPathTaken(path)) {
            throw ConversionError(
                u"Cannot create %1: %2"_qs.arg(nativePath(path), file.errorString()));
        }
        path = freeOutputPath(inputPath);
        file.setFileName(path);
    }
    try {
        if (image.isComplete())
            encodeJpeg(image, quality, file);
        else if (const QString failure = writeWhole(file, encoded.data()); !failure.isEmpty())
            throw JpegWriteError(failure);
    } catch (const JpegWriteError &error) {
        failRemovingIncomplete(file,
                               u"Cannot write %1: %2"_qs.arg(nativePath(path), error.message()));
    } catch (const ConversionError &error) {
        failRemovingIncomplete(file, error.message());
    } catch (...) {
        file.remove();
        throw;
    }
    return nativePath(path);
}
