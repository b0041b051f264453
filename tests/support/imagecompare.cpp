#include "imagecompare.h"

#include "colour/lcmspointers.h"
#include "jpegsegments.h"

#include <cmath>
#include <limits>

double psnr(const QImage &a, const QImage &b, QRect area) {
    if (a.size() != b.size())
        return 0;
    const QImage first = a.convertToFormat(QImage::Format_RGB888);
    const QImage second = b.convertToFormat(QImage::Format_RGB888);
    if (area.isEmpty())
        area = first.rect();
    double squaredErrors = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar *row = first.constScanLine(y);
        const uchar *other = second.constScanLine(y);
        for (int i = 3 * area.left(); i < 3 * (area.right() + 1); ++i) {
            const double difference = double(row[i]) - double(other[i]);
            squaredErrors += difference * difference;
        }
    }
    if (squaredErrors == 0)
        return std::numeric_limits<double>::infinity();
    const double meanSquaredError = squaredErrors / (3.0 * area.width() * area.height());
    return 10 * std::log10(255.0 * 255.0 / meanSquaredError);
}

QImage shownInSrgb(const QByteArray &jpeg) {
    QImage picture = QImage::fromData(jpeg, "JPEG").convertToFormat(QImage::Format_RGB888);
    const QByteArray icc = jpegIccProfile(jpeg);
    if (picture.isNull() || icc.isEmpty())
        return picture;
    const CmsProfilePtr embedded(
        cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size())));
    const CmsProfilePtr srgb(cmsCreate_sRGBProfile());
    const CmsTransformPtr transform(embedded ? cmsCreateTransform(embedded.get(), TYPE_RGB_8,
                                                                  srgb.get(), TYPE_RGB_8,
                                                                  INTENT_RELATIVE_COLORIMETRIC, 0)
                                             : nullptr);
    if (!transform)
        return {};
    for (int y = 0; y < picture.height(); ++y) {
        uchar *row = picture.scanLine(y);
        cmsDoTransform(transform.get(), row, row, cmsUInt32Number(picture.width()));
    }
    return picture;
}
