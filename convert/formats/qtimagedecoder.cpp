#include "formats/qtimagedecoder.h"

#include "colour/colorprofile.h"
#include "core/conversionerror.h"
#include "core/imagesizelimit.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>

DecodedImage decodeWithQt(const QByteArray &content) {
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format(); // asked before reading, which consumes the data
    if (format.isEmpty()) {
        throw ConversionError(u"Unrecognised file content: not a HEIF, JPEG or other image "
                              u"format this program reads."_qs);
    }
    if (const QSize declared = reader.size(); declared.isValid())
        checkImageSize(declared.width(), declared.height());
    // Qt's own limit (256 MB) would refuse photos far below ours.
    reader.setAllocationLimit(int(maxImageBytes >> 20));
    const QImage image = reader.read();
    if (image.isNull()) {
        // Some readers (MNG's) give back nothing without saying why; Qt then says "Unknown error".
        const QString reason = reader.error() == QImageReader::UnknownError
                                   ? u"the image data is damaged or not supported."_qs
                                   : reader.errorString();
        throw ConversionError(u"Cannot decode the %1 image: %2"_qs.arg(
            QString::fromLatin1(format.toUpper()), reason));
    }
    // The file's own ICC profile, or the one Qt writes for the colours a PNG names by chunks (Qt
    // 6.4 doesn't tell their chromaticities, so Little CMS couldn't build it).
    const QColorSpace colorSpace = image.colorSpace();
    const bool plainSrgb = !colorSpace.isValid() || colorSpace == QColorSpace::SRgb;
    QByteArray profile = plainSrgb ? QByteArray() : colorSpace.iccProfile();
    if (!isUsableRgbProfile(profile))
        profile.clear();
    return {image.convertToFormat(QImage::Format_RGB888), {}, std::move(profile)};
}
