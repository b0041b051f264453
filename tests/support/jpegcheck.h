#pragma once

#include <QByteArray>
#include <QString>

struct DecodedImage;

/// Decodes the JPEG file at `path` completely with libjpeg-turbo. Returns why that failed, any
/// warning of libjpeg included (data that ends early, corrupt data), or nothing.
QString jpegDecodeFailure(const QString &path);

/// `image` encoded as the converter encodes it, at quality 90.
QByteArray jpegBytesOf(const DecodedImage &image);
