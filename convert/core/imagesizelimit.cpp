#include "core/imagesizelimit.h"

#include "core/conversionerror.h"

#include <QLocale>

#include <cstdio> // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

void checkImageSize(qint64 width, qint64 height) {
    const QString size = u"The image is %1 × %2 pixels"_qs.arg(width).arg(height);
    if (width * height > maxImagePixels) {
        throw ConversionError(size + u" (%1 megapixels); this program converts photos of up to "
                                     u"%2 megapixels."_qs.arg(width * height / pixelsPerMegapixel)
                                         .arg(maxImagePixels / pixelsPerMegapixel));
    }
    if (qMax(width, height) > JPEG_MAX_DIMENSION) {
        throw ConversionError(
            size + u"; a JPEG can be at most %1 pixels wide or high."_qs.arg(JPEG_MAX_DIMENSION));
    }
}

void checkPhotoFileSize(qint64 bytes) {
    if (bytes <= maxPhotoFileBytes)
        return;
    const auto inUnits = [](qint64 size) {
        return QLocale::c().formattedDataSize(size, 1, QLocale::DataSizeSIFormat);
    };
    throw ConversionError(u"The file is %1, larger than any photo of up to %2 megapixels can be "
                          u"(%3)."_qs.arg(inUnits(bytes))
                              .arg(maxImagePixels / pixelsPerMegapixel)
                              .arg(inUnits(maxPhotoFileBytes)));
}
