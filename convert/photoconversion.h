#pragma once

#include <QString>

#include <stdexcept>

/// A failure while converting one photo. The message comes from where it happened (the decoder,
/// the encoder, the file system) and is shown to the user as it is.
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(const QString &message);
    QString message() const;
};

/// Converts one photo into a JPEG beside it: picks a free name (IMG_1.jpg, IMG_1_1.jpg, ...),
/// decodes the photo completely, then creates that file exclusively and writes it at `quality`
/// (50..100) with the photo's EXIF block. Never overwrites a file and leaves no partial JPEG.
/// Returns the path written, in native form; throws ConversionError.
QString convertPhoto(const QString &inputPath, int quality);
