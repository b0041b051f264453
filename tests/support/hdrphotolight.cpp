#include "hdrphotolight.h"

#include "colour/chromaticities.h"
#include "colour/hdrtonemap.h"
#include "core/heifpointers.h"
#include "heif/applegainmap.h"
#include "heif/heifdecoder.h"
#include "heif/heifdecoding.h"
#include "heif/photogainmap.h"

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
    if (heif_decode_image(primary, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RRGGBB_LE,
                          nullptr)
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
    const bool hlg =
        nclx.transfer_characteristics == heif_transfer_characteristic_ITU_R_BT_2100_0_HLG;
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
            const double sceneLuma =
                toXyz[1][0] * rgb[0] + toXyz[1][1] * rgb[1] + toXyz[1][2] * rgb[2];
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

// The light of a photo with Apple's gain map: its SDR picture, as the program decodes it, times
// Apple's gain, the map interpolated between its samples' centres.
Light appleLight(const QByteArray &content, HeifPhoto &photo) {
    const HeifImageHandlePtr map = appleGainMapOf(photo.primary.get());
    const DecodedImage sdr = decodeHeif(content, HeifPixels::Rgb);
    const std::optional<double> headroom = appleHeadroom(sdr.exif);
    if (!map || !headroom)
        return {};
    const HeifImagePtr samples =
        photo.decoders.decode(map.get(), heif_colorspace_monochrome, heif_chroma_monochrome);
    int stride = 0;
    const uint8_t *plane = heif_image_get_plane_readonly(samples.get(), heif_channel_Y, &stride);
    Pixels gainMap{QSize(heif_image_get_width(samples.get(), heif_channel_Y),
                         heif_image_get_height(samples.get(), heif_channel_Y)),
                   1,
                   {}};
    for (int y = 0; y < gainMap.size.height(); ++y) {
        const uint8_t *row = plane + qsizetype(y) * stride;
        gainMap.bytes.insert(gainMap.bytes.end(), row, row + gainMap.size.width());
    }
    const RgbPixels &pixels = std::get<RgbPixels>(sdr.pixels);
    Light light{pixels.size(), {}};
    const Upsampled upsampled(gainMap, light.size);
    for (int y = 0; y < light.size.height(); ++y) {
        const uchar *row = pixels.constScanLine(y);
        for (int x = 0; x < light.size.width(); ++x) {
            const double gain = appleGain(upsampled.at(x, y), *headroom);
            for (int c = 0; c < 3; ++c)
                light.rgb.push_back(float(srgbToLinear(row[3 * x + c] / 255.0) * gain));
        }
    }
    return light;
}

} // namespace

Light hdrPhotoLight(const QByteArray &content) {
    HeifPhoto photo(content);
    heif_color_profile_nclx *nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(photo.primary.get(), &nclx).code != heif_error_Ok)
        return appleLight(content, photo);
    const HeifNclxPtr colours(nclx);
    if (colours->transfer_characteristics != heif_transfer_characteristic_ITU_R_BT_2100_0_PQ &&
        colours->transfer_characteristics != heif_transfer_characteristic_ITU_R_BT_2100_0_HLG) {
        return appleLight(content, photo);
    }
    return cameraLight(photo.primary.get(), *colours);
}
