#include "photoconversion.h"

#include "decodedimage.h"
#include "jpegencoder.h"
#include "outputnaming.h"
#include "photodecoder.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

namespace {

QString nativePath(const QString &path) {
    return QDir::toNativeSeparators(path);
}

} // namespace

ConversionError::ConversionError(const QString &message)
    : std::runtime_error(message.toStdString()) {}

QString ConversionError::message() const {
    return QString::fromStdString(what());
}

QString convertPhoto(const QString &inputPath, int quality) {
    const QString outputPath = freeOutputPath(inputPath);
    const DecodedImage image = decodePhoto(readPhotoFile(inputPath));
    return writeJpegFile(outputPath, inputPath, image, quality);
}

QByteArray readPhotoFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ConversionError(u"Cannot open %1: %2"_qs.arg(nativePath(path), file.errorString()));
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ConversionError(u"Cannot read %1: %2"_qs.arg(nativePath(path), file.errorString()));
    return content;
}

QString writeJpegFile(QString path, const QString &inputPath, const DecodedImage &image,
                      int quality) {
    // Unbuffered: the encoder hands over large chunks already.
    QFile file(path);
    while (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        if (!isPathTaken(path)) {
            throw ConversionError(
                u"Cannot create %1: %2"_qs.arg(nativePath(path), file.errorString()));
        }
        path = freeOutputPath(inputPath);
        file.setFileName(path);
    }
    auto removeOnFailure = qScopeGuard([&] {
        file.close();
        QFile::remove(path);
    });
    try {
        encodeJpeg(image, quality, file);
    } catch (const JpegWriteError &error) {
        throw ConversionError(u"Cannot write %1: %2"_qs.arg(nativePath(path), error.message()));
    }
    removeOnFailure.dismiss();
    return nativePath(path);
}
