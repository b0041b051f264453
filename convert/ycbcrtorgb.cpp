#include "ycbcrtorgb.h"

#include "chromaticities.h"
#include "heifpointers.h"

#include <algorithm>
#include <array>

bool YCbCrToRgb::converts(const heif_color_profile_nclx &colours) {
    return lumaWeights(colours).has_value();
}

std::optional<YCbCrToRgb> YCbCrToRgb::of(const heif_image *image) {
    const heif_colorspace colorspace = heif_image_get_colorspace(image);
    const heif_chroma chroma = heif_image_get_chroma_format(image);
    const bool monochrome = colorspace == heif_colorspace_monochrome;
    if (colorspace != heif_colorspace_YCbCr && !monochrome)
        return std::nullopt;
    heif_color_profile_nclx *described = nullptr;
    if (heif_image_get_nclx_color_profile(image, &described).code != heif_error_Ok)
        return std::nullopt;
    const HeifNclxPtr colours(described);
    const std::optional<LumaWeights> weights = lumaWeights(*colours);
    if (!weights)
        return std::nullopt;

    YCbCrToRgb conversion;
    conversion._width = heif_image_get_width(image, heif_channel_Y);
    conversion._height = heif_image_get_height(image, heif_channel_Y);
    conversion._bitDepth = heif_image_get_bits_per_pixel_range(image, heif_channel_Y);
    conversion._halfWidth = chroma == heif_chroma_420 || chroma == heif_chroma_422;
    conversion._halfHeight = chroma == heif_chroma_420;
    if (conversion._bitDepth <= 8 || conversion._bitDepth > 16 ||
        (!monochrome && !conversion._halfWidth && chroma != heif_chroma_444)) {
        return std::nullopt;
    }
    const auto planeOf = [&](heif_channel channel, Plane &plane) {
        int stride = 0;
        plane.bits = heif_image_get_plane_readonly(image, channel, &stride);
        plane.stride = stride;
        return plane.bits &&
               heif_image_get_bits_per_pixel_range(image, channel) == conversion._bitDepth;
    };
    if (!planeOf(heif_channel_Y, conversion._luma))
        return std::nullopt;
    if (!monochrome) {
        const int chromaWidth =
            conversion._halfWidth ? (conversion._width + 1) / 2 : conversion._width;
        const int chromaHeight =
            conversion._halfHeight ? (conversion._height + 1) / 2 : conversion._height;
        for (const auto &[channel, plane] : {std::pair{heif_channel_Cb, &conversion._cb},
                                             std::pair{heif_channel_Cr, &conversion._cr}}) {
            if (!planeOf(channel, *plane) || heif_image_get_width(image, channel) < chromaWidth ||
                heif_image_get_height(image, channel) < chromaHeight) {
                return std::nullopt;
            }
        }
    }

    // ITU-T H.273's quantisation, scaled to the output's codes.
    const float maxCode = float((1 << conversion._bitDepth) - 1);
    const float step = float(1 << (conversion._bitDepth - 8)); // of 8-bit levels
    conversion._chromaOffset = float(1 << (conversion._bitDepth - 1));
    if (!colours->full_range_flag) {
        conversion._lumaOffset = 16 * step;
        conversion._lumaScale = maxCode / (219 * step);
        conversion._chromaScale = maxCode / (224 * step);
    }
    const double kr = weights->red, kb = weights->blue, kg = 1 - kr - kb;
    conversion._crToRed = float(2 * (1 - kr));
    conversion._cbToBlue = float(2 * (1 - kb));
    conversion._cbToGreen = float(2 * kb * (1 - kb) / kg);
    conversion._crToGreen = float(2 * kr * (1 - kr) / kg);
    return conversion;
}

void YCbCrToRgb::row(int y, uint16_t *rgb) const {
    const uint16_t *luma = _luma.row(y);
    const float maxCode = float((1 << _bitDepth) - 1);
    const auto store = [&](int x, float cb, float cr) {
        const float l = (float(luma[x]) - _lumaOffset) * _lumaScale;
        const float channels[3]{l + _crToRed * cr, l - _cbToGreen * cb - _crToGreen * cr,
                                l + _cbToBlue * cb};
        for (size_t c = 0; c < 3; ++c)
            rgb[3 * x + int(c)] = uint16_t(std::clamp(channels[c], 0.0f, maxCode) + 0.5f);
    };
    if (!_cb.bits) {
        for (int x = 0; x < _width; ++x)
            store(x, 0, 0);
        return;
    }
    const int chromaRow = _halfHeight ? y / 2 : y;
    const uint16_t *cb = _cb.row(chromaRow);
    const uint16_t *cr = _cr.row(chromaRow);
    const auto chroma = [&](const uint16_t *plane, int x) {
        return (float(plane[_halfWidth ? x / 2 : x]) - _chromaOffset) * _chromaScale;
    };
    for (int x = 0; x < _width; ++x)
        store(x, chroma(cb, x), chroma(cr, x));
}
