#pragma once

#include "core/decodedimage.h"

#include <QByteArray>

/// Decodes a photo file's content completely, by the format its bytes show, never by its name:
/// HEIF and AVIF through libheif, JPEG through libjpeg-turbo, the rest through Qt's readers.
/// Throws ConversionError.
DecodedImage decodePhoto(const QByteArray &content);
