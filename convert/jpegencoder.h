#pragma once

#include "decodedimage.h"

#include <QByteArray>

/// The JPEG file for `image` at `quality` (the IJG scale, passed to libjpeg as it is), with
/// libjpeg's defaults otherwise, the EXIF payload as one APP1 segment and the ICC profile in
/// APP2 segments. Throws ConversionError, also when the EXIF payload is too large for a segment.
QByteArray encodeJpeg(const DecodedImage &image, int quality);
