#include "hdrphotolight.h"

#include "colour/chromaticities.h"
#include "colour/hdrtonemap.h"
#include "core/heifpointers.h"
#include "heif/heifdecoding.h"

#include <cmath>

namespace {

// Linear light in Display P3's primaries from light in `primaries`.
void toDisplayP3(Light &light, heif_color_primaries primaries) {
    const Matrix3 matrix = rgbToRgb(*chromaticitiesOf(primaries),
                                    *chromaticitiesOf(heif_color_primaries_SMPTE_EG_432_1));
    for (size_t i = 0; i < light.rgb.size(); i += 3) {
        const std::array<double, 3> rgb{light.rgb[i], light.rgb[i + 1], light.rgb[i + 2]};
        for (size_t c = 0; c < 3; ++c) {
            light.rgb[i + c] =
                float(matrix[c][0] * rgb[0] + matrix[c][1] * rgb[1] + matrix[c][2] * rgb[2]);
        }
    }
}

// The light of a PQ or HLG photo, decoded by libheif as it is coded.
Light cameraLight(const heif_image_handle *primary, const heif_color_profile_nclx &nclx) {
    heif_image *decoded = nullptr;
    if (heif_decode_image(primary, &decoded, heif_colorspace_RGB,
                          heif_chroma_interleaved_RRGGBB_LE, nullptr)
            .code != heif_error_Ok) {
        return {};
    }
    const HeifImagePtr image(decoded);
    const int bits = heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved);
    const double maxCode = (1 << bits) - 1;
    int stride = 0;
    const uint8_t *plane =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    Light light{QSize(heif_image_get_width(image.get(), heif_channel_interleaved),
                      heif_image_get_height(image.get(), heif_channel_interleaved)),
                {}};
    const bool hlg = nclx.transfer_characteristics ==
                     heif_transfer_characteristic_ITU_R_BT_2100_0_HLG;
    const Matrix3 toXyz = rgbToXyz(*chromaticitiesOf(nclx.color_primaries));
    const double exponent = hlgSystemGamma(hlgDisplayPeakNits) - 1;
    for (int y = 0; y < light.size.height(); ++y) {
        const auto *row = reinterpret_cast<const uint16_t *>(plane + qsizetype(y) * stride);
        for (int x = 0; x < light.size.width(); ++x) {
            std::array<double, 3> rgb{};
            for (size_t c = 0; c < 3; ++c) {
                const double coded = row[3 * x + int(c)] / maxCode;
                rgb[c] = hlg ? hlgToScene(coded) : pqToNits(coded) / referenceWhiteNits;
            }
            const double sceneLuma = toXyz[1][0] * rgb[0] + toXyz[1][1] * rgb[1] +
                                     toXyz[1][2] * rgb[2];
            const double ootf = hlg ? hlgDisplayPeakNits / referenceWhiteNits *
                                          std::pow(std::max(sceneLuma, 0.0), exponent)
                                    : 1;
            for (const double channel : rgb)
                light.rgb.push_back(float(channel * ootf));
        }
    }
    toDisplayP3(light, nclx.color_primaries);
    return light;
}

} // namespace

Light hdrPhotoLight(const QByteArray &content) {
    HeifPhoto photo(content);
    heif_color_profile_nclx *nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(photo.primary.get(), &nclx).code != heif_error_Ok)
        return {};
    const HeifNclxPtr colours(nclx);
    if (colours->transfer_characteristics != heif_transfer_characteristic_ITU_R_BT_2100_0_PQ &&
        colours->transfer_characteristics != heif_transfer_characteristic_ITU_R_BT_2100_0_HLG) {
        return {};
    }
    return cameraLight(photo.primary.get(), *colours);
}
