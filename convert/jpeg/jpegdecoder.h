#pragma once

#include "core/decodedimage.h"

#include <QByteArrayView>

/// True when `content` starts like a JPEG file.
bool isJpegContent(QByteArrayView content);

/// Decodes a JPEG file through libjpeg-turbo to RGB, keeping its EXIF payload and ICC profile
/// as they are (the pixels aren't turned, so the EXIF orientation still holds). Throws
/// ConversionError.
DecodedImage decodeJpeg(QByteArrayView content);
