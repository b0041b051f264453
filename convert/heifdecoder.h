#pragma once

#include "decodedimage.h"

#include <QByteArrayView>

/// True when libheif recognises `content` as a HEIF file (HEIC, AVIF, ...).
bool isHeifContent(QByteArrayView content);

/// Decodes the primary image of a HEIF file through libheif, with the file's rotation, mirroring
/// and cropping applied, to 8-bit RGB (deeper samples reduced, alpha dropped). Takes its EXIF
/// payload with the orientation reset to upright, and its ICC profile or one for its nclx
/// colours. Throws ConversionError.
DecodedImage decodeHeif(QByteArrayView content);
