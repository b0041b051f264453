#include "core/decodedplanes.h"

#include <algorithm>

DecodedPlanes DecodedPlanes::of(const heif_image *image) {
    DecodedPlanes view;
    view.colorspace = heif_image_get_colorspace(image);
    view.chroma = heif_image_get_chroma_format(image);
    view.alpha = heif_image_has_channel(image, heif_channel_Alpha);
    const heif_channel first =
        view.colorspace == heif_colorspace_monochrome ? heif_channel_Y : heif_channel_interleaved;
    const std::array<heif_channel, 3> channels =
        view.colorspace == heif_colorspace_YCbCr
            ? std::array{heif_channel_Y, heif_channel_Cb, heif_channel_Cr}
            : std::array{first, first, first};
    view.bits = heif_image_get_bits_per_pixel_range(image, channels[0]);
    for (int i = 0; i < view.planeCount(); ++i) {
        const heif_channel channel = channels[size_t(i)];
        int stride = 0;
        Plane &plane = view.planes[size_t(i)];
        plane.bits = heif_image_get_plane_readonly(image, channel, &stride);
        plane.stride = stride;
        plane.size = {heif_image_get_width(image, channel), heif_image_get_height(image, channel)};
        if (heif_image_get_bits_per_pixel_range(image, channel) != view.bits)
            view.bits = 0;
    }
    heif_color_profile_nclx *described = nullptr;
    if (heif_image_get_nclx_color_profile(image, &described).code == heif_error_Ok) {
        const HeifNclxPtr nclx(described);
        view.nclx = *nclx;
    }
    return view;
}

DecodedPlanes DecodedPlanes::owning(HeifImagePtr image) {
    DecodedPlanes view = of(image.get());
    view.owner = std::shared_ptr<const heif_image>(image.release(), heif_image_release);
    return view;
}

bool DecodedPlanes::chromaCovers(QSize scale) const {
    const QSize needed((size().width() + scale.width() - 1) / scale.width(),
                       (size().height() + scale.height() - 1) / scale.height());
    return std::all_of(planes.begin() + 1, planes.end(), [&](const Plane &plane) {
        return plane.size.width() >= needed.width() && plane.size.height() >= needed.height();
    });
}
