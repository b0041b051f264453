#pragma once

#include <QFile>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

struct DecodedImage;

/// A failure while converting one photo. The message comes from where it happened (the decoder,
/// the encoder, the file system) and is shown to the user as it is.
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(const QString &message);
    QString message() const;
};

/// Makes the file object that a JPEG is written through; tests give one that fails on purpose.
using OutputFileMaker = std::function<std::unique_ptr<QFile>()>;

/// The program's own output file object: a plain QFile.
std::unique_ptr<QFile> plainOutputFile();

/// Converts one photo into a JPEG beside it: picks a free name (IMG_1.jpg, IMG_1_1.jpg, ...),
/// decodes the photo completely, then creates that file exclusively and writes it at `quality`
/// (50..100) with the photo's EXIF block. Never overwrites a file and leaves no partial JPEG.
/// Returns the path written, in native form; throws ConversionError.
QString convertPhoto(const QString &inputPath, int quality,
                     const OutputFileMaker &makeOutputFile = plainOutputFile);

// The steps of convertPhoto() besides freeOutputPath() and decodePhoto(), public so that the
// benchmark times the very same code.

/// The whole content of the regular file at `path`. Throws ConversionError.
QByteArray readPhotoFile(const QString &path);

/// Creates `outputPath` exclusively and writes `image` into it as a JPEG at `quality` while it
/// is encoded; an image still decoding is encoded into memory first, and the file created once
/// it is decoded completely. When something took that name since it was picked, the output moves
/// on to the next free name for `inputPath`; a failed write removes the file again. Returns the
/// path written, in native form; throws ConversionError.
QString writeJpegFile(QString outputPath, const QString &inputPath, const DecodedImage &image,
                      int quality, const OutputFileMaker &makeOutputFile = plainOutputFile);
