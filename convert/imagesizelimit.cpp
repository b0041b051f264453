#include "imagesizelimit.h"

#include "jpegguard.h"
#include "photoconversion.h"

void checkImageSize(qint64 width, qint64 height) {
    const QString size = u"The image is %1 × %2 pixels"_qs.arg(width).arg(height);
    if (width * height > maxImagePixels) {
        throw ConversionError(size + u" (%1 megapixels); this program converts photos of up to "
                                     u"%2 megapixels."_qs.arg(width * height / 1000000)
                                         .arg(maxImagePixels / 1000000));
    }
    if (qMax(width, height) > JPEG_MAX_DIMENSION) {
        throw ConversionError(
            size + u"; a JPEG can be at most %1 pixels wide or high."_qs.arg(JPEG_MAX_DIMENSION));
    }
}
