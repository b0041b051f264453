#include "photoconversion.h"

#include "jpegencoder.h"
#include "outputnaming.h"
#include "photodecoder.h"

#include <QDir>
#include <QFile>

namespace {

QString nativePath(const QString &path) {
    return QDir::toNativeSeparators(path);
}

QByteArray readWholeFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ConversionError(u"Cannot open %1: %2"_qs.arg(nativePath(path), file.errorString()));
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ConversionError(u"Cannot read %1: %2"_qs.arg(nativePath(path), file.errorString()));
    return content;
}

// Creates the output only if nothing is there yet; a file that appeared since `path` was
// picked moves the output on to the next free name. A failed write removes the file again.
QString writeNewFile(QString path, const QString &inputPath, const QByteArray &content) {
    QFile file(path);
    while (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        if (!isPathTaken(path)) {
            throw ConversionError(
                u"Cannot create %1: %2"_qs.arg(nativePath(path), file.errorString()));
        }
        path = freeOutputPath(inputPath);
        file.setFileName(path);
    }
    const qint64 written = file.write(content);
    if (written != content.size()) {
        // A short write sets no error of its own.
        const QString reason =
            written < 0 ? file.errorString()
                        : u"only %1 of %2 bytes were written"_qs.arg(written).arg(content.size());
        file.close();
        QFile::remove(path);
        throw ConversionError(u"Cannot write %1: %2"_qs.arg(nativePath(path), reason));
    }
    return path;
}

} // namespace

ConversionError::ConversionError(const QString &message)
    : std::runtime_error(message.toStdString()) {}

QString ConversionError::message() const {
    return QString::fromStdString(what());
}

QString convertPhoto(const QString &inputPath, int quality) {
    const QString outputPath = freeOutputPath(inputPath);
    const DecodedImage image = decodePhoto(readWholeFile(inputPath));
    const QByteArray jpeg = encodeJpeg(image, quality);
    return nativePath(writeNewFile(outputPath, inputPath, jpeg));
}
