#pragma once

#include "core/conversionerror.h"
#include "core/decodedimage.h"
#include "jpeg/jpegsegment.h"

#include <QByteArrayView>

class QIODevice;

/// The largest ICC profile a JPEG holds: 255 APP2 segments of 65,533 bytes, 14 of them a header.
inline constexpr qsizetype maxIccProfileSize = 255 * (maxSegmentPayloadSize - 14);

/// The failure of encodeJpeg() when its output doesn't take what it writes; the message is the
/// reason only, so that the caller can name the file.
class JpegWriteError : public ConversionError {
public:
    using ConversionError::ConversionError;
};

/// Encodes `image` as JPEG at `quality` (the IJG scale, passed to libjpeg as it is), with
/// libjpeg's defaults otherwise, the EXIF payload as one APP1 segment and the ICC profile in
/// APP2 segments, and writes it to `output` a chunk at a time as libjpeg produces it. An image
/// with a gain map becomes an Ultra HDR JPEG: the same picture data, its segments for the gain
/// map, and the gain map as a grayscale JPEG after it, written once the picture is; `output` must
/// then be seekable. Throws ConversionError, before writing anything when the EXIF payload is too
/// large for a segment, and JpegWriteError when `output` doesn't take a whole chunk.
void encodeJpeg(const DecodedImage &image, int quality, QIODevice &output);

/// Writes all of `bytes` to `output` in one call. Returns why `output` didn't take them all, or
/// nothing.
QString writeWhole(QIODevice &output, QByteArrayView bytes);
