#include "photoconversion.h"

#include "jpegencoder.h"
#include "outputnaming.h"
#include "photodecoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <new>

namespace {

QString nativePath(const QString &path) {
    return QDir::toNativeSeparators(path);
}

QByteArray readWholeFile(const QString &path) {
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

// Creates the output only if nothing is there yet; a file that appeared since `path` was
// picked moves the output on to the next free name. A failed write removes the file again.
QString writeNewFile(QString path, const QString &inputPath, const QByteArray &content,
                     const OutputFileMaker &makeOutputFile) {
    const std::unique_ptr<QFile> output = makeOutputFile();
    QFile &file = *output;
    file.setFileName(path);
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
        if (!file.remove()) {
            // The folder may have gone with the write (an unplugged drive, a lost share).
            throw ConversionError(
                u"Cannot write %1: %2. The incomplete file could not be "
                u"removed: %3"_qs.arg(nativePath(path), reason, file.errorString()));
        }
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

std::unique_ptr<QFile> plainOutputFile() {
    return std::make_unique<QFile>();
}

QString convertPhoto(const QString &inputPath, int quality, const OutputFileMaker &makeOutputFile) {
    try {
        const QString outputPath = freeOutputPath(inputPath);
        const DecodedImage image = decodePhoto(readWholeFile(inputPath));
        const QByteArray jpeg = encodeJpeg(image, quality);
        return nativePath(writeNewFile(outputPath, inputPath, jpeg, makeOutputFile));
    } catch (const std::bad_alloc &) {
        // Everything this photo took is released by now; the next one may well fit.
        throw ConversionError(u"Not enough memory to convert this photo."_qs);
    }
}
