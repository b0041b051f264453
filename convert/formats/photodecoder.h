#pragma once

#include "core/decodedimage.h"

#include <QByteArray>

/// Decodes a photo file's content completely, by the format its bytes show, never by its name:
/// HEIF and AVIF through libheif, JPEG through libjpeg-turbo, the rest through Qt's readers.
/// With `keepHdr`, an HDR HEIF photo comes with its gain map (see decodeHeif()). Throws
/// ConversionError.
DecodedImage decodePhoto(const QByteArray &content, bool keepHdr = false);
