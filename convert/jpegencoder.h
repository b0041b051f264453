#pragma once

#include "decodedimage.h"

#include <QByteArray>

/// The largest ICC profile a JPEG holds: 255 APP2 segments of 65,533 bytes, 14 of them a header.
inline constexpr qsizetype maxIccProfileSize = 255 * (65533 - 14);

/// The JPEG file for `image` at `quality` (the IJG scale, passed to libjpeg as it is), with
/// libjpeg's defaults otherwise, the EXIF payload as one APP1 segment and the ICC profile in
/// APP2 segments. Throws ConversionError, also when the EXIF payload or the ICC profile is too
/// large for the JPEG's segments.
QByteArray encodeJpeg(const DecodedImage &image, int quality);
