#include "lanczos.h"

#include <pixman.h>

#include <cstdlib>
#include <memory>

namespace {

struct PixmanImageDeleter {
    void operator()(pixman_image_t *image) const { pixman_image_unref(image); }
};
using PixmanImage = std::unique_ptr<pixman_image_t, PixmanImageDeleter>;

// 16 filter phases between two source pixels: finer than 8-bit output can show.
constexpr int SUBPIXEL_PHASE_BITS = 4;

struct FilterParamsDeleter {
    void operator()(pixman_fixed_t *params) const { std::free(params); }
};

/// A pixman view of the pixels of `image`, which must be premultiplied ARGB32 and outlive it.
PixmanImage wrap(QImage &image) {
    return PixmanImage(pixman_image_create_bits(PIXMAN_a8r8g8b8, image.width(), image.height(),
                                                reinterpret_cast<uint32_t *>(image.bits()),
                                                static_cast<int>(image.bytesPerLine())));
}

/// How pixman builds a Lanczos filter for one axis, `scale` source pixels per output pixel.
struct AxisKernels {
    pixman_kernel_t reconstruct;
    pixman_kernel_t sample;
};
AxisKernels lanczosKernels(double scale) {
    // Shrinking widens the kernel over the source pixels (a low-pass filter); enlarging
    // interpolates between source pixels with the kernel at its own width.
    if (scale > 1.0)
        return {PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_LANCZOS3};
    return {PIXMAN_KERNEL_LANCZOS3, PIXMAN_KERNEL_IMPULSE};
}

/// Negative filter lobes can leave a colour channel above its alpha; keep the pixels valid
/// premultiplied colours.
void clampToAlpha(QImage &image) {
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(line[x]);
            line[x] =
                qRgba(qMin(qRed(line[x]), a), qMin(qGreen(line[x]), a), qMin(qBlue(line[x]), a), a);
        }
    }
}

} // namespace

QImage scaledLanczos(const QImage &image, QSize size) {
    if (image.isNull() || size.isEmpty())
        return {};
    QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (size == image.size())
        return source;
    QImage result(size, QImage::Format_ARGB32_Premultiplied);
    if (source.isNull() || result.isNull())
        return {};

    const PixmanImage from = wrap(source);
    const PixmanImage to = wrap(result);
    if (!from || !to)
        return {};

    const double scaleX = double(image.width()) / size.width();
    const double scaleY = double(image.height()) / size.height();
    pixman_transform_t transform;
    pixman_transform_init_scale(&transform, pixman_double_to_fixed(scaleX),
                                pixman_double_to_fixed(scaleY));
    const AxisKernels kx = lanczosKernels(scaleX);
    const AxisKernels ky = lanczosKernels(scaleY);
    int paramCount = 0;
    const std::unique_ptr<pixman_fixed_t, FilterParamsDeleter> params(
        pixman_filter_create_separable_convolution(&paramCount, pixman_double_to_fixed(scaleX),
                                                   pixman_double_to_fixed(scaleY), kx.reconstruct,
                                                   ky.reconstruct, kx.sample, ky.sample,
                                                   SUBPIXEL_PHASE_BITS, SUBPIXEL_PHASE_BITS));
    if (!params || !pixman_image_set_transform(from.get(), &transform) ||
        !pixman_image_set_filter(from.get(), PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params.get(),
                                 paramCount))
        return {};
    // Edge pixels repeat outwards, so the border is not darkened by transparent surroundings.
    pixman_image_set_repeat(from.get(), PIXMAN_REPEAT_PAD);
    pixman_image_composite32(PIXMAN_OP_SRC, from.get(), nullptr, to.get(), 0, 0, 0, 0, 0, 0,
                             size.width(), size.height());
    clampToAlpha(result);
    return result;
}

QSize fitWithin(QSize image, QSize box) {
    if (image.width() <= box.width() && image.height() <= box.height())
        return image;
    return image.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}
