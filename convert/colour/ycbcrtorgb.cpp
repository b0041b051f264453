#include "colour/ycbcrtorgb.h"

#include "colour/chromaticities.h"

#include <algorithm>
#include <array>

bool YCbCrToRgb::converts(const heif_color_profile_nclx &colours) {
    return lumaWeights(colours).has_value();
}

std::optional<YCbCrToRgb> YCbCrToRgb::of(const DecodedPlanes &image) {
    const bool monochrome = image.colorspace == heif_colorspace_monochrome;
    if ((image.colorspace != heif_colorspace_YCbCr && !monochrome) || !image.nclx)
        return std::nullopt;
    const std::optional<LumaWeights> weights = lumaWeights(*image.nclx);
    if (!weights)
        return std::nullopt;

    YCbCrToRgb conversion;
    conversion._width = image.size().width();
    conversion._height = image.size().height();
    conversion._bitDepth = image.bits;
    conversion._halfWidth = image.chroma == heif_chroma_420 || image.chroma == heif_chroma_422;
    conversion._halfHeight = image.chroma == heif_chroma_420;
    if (conversion._bitDepth <= 8 || conversion._bitDepth > 16 ||
        (!monochrome && !conversion._halfWidth && image.chroma != heif_chroma_444) ||
        !image.planes[0].bits ||
        (!monochrome &&
         !image.chromaCovers({conversion._halfWidth ? 2 : 1, conversion._halfHeight ? 2 : 1}))) {
        return std::nullopt;
    }
    const auto planeOf = [&](int index) {
        const DecodedPlanes::Plane &plane = image.planes[size_t(index)];
        return Plane{plane.bits, plane.stride};
    };
    conversion._luma = planeOf(0);
    if (!monochrome) {
        conversion._cb = planeOf(1);
        conversion._cr = planeOf(2);
        if (!conversion._cb.bits || !conversion._cr.bits)
            return std::nullopt;
    }

    // ITU-T H.273's quantisation, scaled to the output's codes.
    const float maxCode = float((1 << conversion._bitDepth) - 1);
    const float step = float(1 << (conversion._bitDepth - 8)); // of 8-bit levels
    conversion._chromaOffset = float(1 << (conversion._bitDepth - 1));
    if (!image.nclx->full_range_flag) {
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

void YCbCrToRgb::row(int y, int first, int count, uint16_t *rgb) const {
    const uint16_t *luma = _luma.row(y) + first;
    const float maxCode = float((1 << _bitDepth) - 1);
    // (std::clamp's branches took longer than the rest of the pixel.)
    const auto code = [&](float channel) {
        return uint16_t(std::min(std::max(channel, 0.0f), maxCode) + 0.5f);
    };
    const auto store = [&](int x, float cb, float cr) {
        const float l = (float(luma[x]) - _lumaOffset) * _lumaScale;
        rgb[3 * x] = code(l + _crToRed * cr);
        rgb[3 * x + 1] = code(l - _cbToGreen * cb - _crToGreen * cr);
        rgb[3 * x + 2] = code(l + _cbToBlue * cb);
    };
    if (!_cb.bits) {
        for (int x = 0; x < count; ++x)
            store(x, 0, 0);
        return;
    }
    const int chromaRow = _halfHeight ? y / 2 : y;
    const uint16_t *cb = _cb.row(chromaRow);
    const uint16_t *cr = _cr.row(chromaRow);
    const auto chroma = [&](const uint16_t *plane, int at) {
        return (float(plane[at]) - _chromaOffset) * _chromaScale;
    };
    if (!_halfWidth) {
        for (int x = 0; x < count; ++x)
            store(x, chroma(cb, first + x), chroma(cr, first + x));
        return;
    }
    for (int x = 0; x < count; ++x) {
        const int at = (first + x) / 2;
        store(x, chroma(cb, at), chroma(cr, at));
    }
}
