#include "colour/hdrtosdr.h"

#include "colour/chromaticities.h"
#include "colour/colorprofile.h"
#include "colour/hdrtonemap.h"
#include "colour/ycbcrtorgb.h"
#include "core/conversionerror.h"
#include "core/heiferror.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <thread>

// The 16-bit samples libheif gives are little-endian, read here as they lie in memory.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr int gainSteps = 4096;     // of each tabulated gain, interpolated between
constexpr int encodedSteps = 16384; // of sRGB's curve: a fifth of an 8-bit step near black

// The photo's primaries: BT.2100's own (BT.2020's) where it names none.
Chromaticities photoPrimaries(heif_color_primaries primaries) {
    return chromaticitiesOf(primaries).value_or(
        *chromaticitiesOf(heif_color_primaries_ITU_R_BT_2020_2_and_2100_0));
}

// Whether a primary of `space` lies clearly beyond sRGB's: in sRGB, it would need a negative
// amount of another primary. BT.601's and EBU 3213's lie beyond by a hair (-0.044 at most),
// BT.2020's and P3's by far (-0.59 and -0.22).
bool reachesBeyondSrgb(const Chromaticities &space) {
    const Matrix3 toSrgb = rgbToRgb(space, *chromaticitiesOf(heif_color_primaries_ITU_R_BT_709_5));
    return std::any_of(toSrgb.begin(), toSrgb.end(), [](const auto &row) {
        return std::any_of(row.begin(), row.end(), [](double amount) { return amount < -0.05; });
    });
}

std::array<float, 3> lumaOf(const Chromaticities &space) {
    const Matrix3 toXyz = rgbToXyz(space);
    return {float(toXyz[1][0]), float(toXyz[1][1]), float(toXyz[1][2])};
}

// `table`'s value at `position` (0..size - 1), interpolated linearly.
float interpolated(const std::vector<float> &table, float position) {
    const size_t below = std::min(size_t(int(position)), table.size() - 2);
    const float fraction = position - float(below);
    return table[below] + fraction * (table[below + 1] - table[below]);
}

// libheif's 16-bit interleaved RGB, at any depth above 8 bits.
bool isDeepRgb(const DecodedPlanes &deep) {
    return deep.colorspace == heif_colorspace_RGB &&
           deep.chroma == heif_chroma_interleaved_RRGGBB_LE && deep.bits > 8 && deep.bits <= 16 &&
           deep.planes[0].bits;
}

} // namespace

std::shared_ptr<const HdrToSdr> HdrToSdr::forPhoto(const heif_image_handle *photo) {
    heif_color_profile_nclx *described = nullptr;
    if (heif_image_handle_get_nclx_color_profile(photo, &described).code != heif_error_Ok)
        return nullptr;
    const HeifNclxPtr nclx(described);
    if (nclx->transfer_characteristics != heif_transfer_characteristic_ITU_R_BT_2100_0_PQ &&
        nclx->transfer_characteristics != heif_transfer_characteristic_ITU_R_BT_2100_0_HLG) {
        return nullptr;
    }
    return std::make_shared<const HdrToSdr>(*nclx,
                                            heif_image_handle_get_luma_bits_per_pixel(photo));
}

HdrToSdr::HdrToSdr(const heif_color_profile_nclx &colours, int bitDepth)
    : _bitDepth(std::clamp(bitDepth, 8, 16))
    , _hlg(colours.transfer_characteristics == heif_transfer_characteristic_ITU_R_BT_2100_0_HLG)
    , _ownYCbCr(_bitDepth > 8 && YCbCrToRgb::converts(colours))
    , _peak(float((_hlg ? hlgDisplayPeakNits : pqPeakNits) / referenceWhiteNits)) {
    const Chromaticities photo = photoPrimaries(colours.color_primaries);
    const bool wide = reachesBeyondSrgb(photo);
    const Chromaticities output = *chromaticitiesOf(wide ? heif_color_primaries_SMPTE_EG_432_1
                                                         : heif_color_primaries_ITU_R_BT_709_5);
    if (wide) {
        _iccProfile = iccProfileFor(heif_color_primaries_SMPTE_EG_432_1,
                                    heif_transfer_characteristic_IEC_61966_2_1);
    }
    _photoLuma = lumaOf(photo);
    _outputLuma = lumaOf(output);
    const Matrix3 toOutput = rgbToRgb(photo, output);
    for (size_t row = 0; row < 3; ++row) {
        for (size_t column = 0; column < 3; ++column)
            _toOutput[row][column] = float(toOutput[row][column]);
    }

    const int maxCode = (1 << _bitDepth) - 1;
    _linear.resize(size_t(maxCode) + 1);
    for (int code = 0; code <= maxCode; ++code) {
        const double coded = double(code) / maxCode;
        _linear[size_t(code)] =
            float(_hlg ? hlgToScene(coded) : pqToNits(coded) / referenceWhiteNits);
    }
    if (_hlg) {
        // Display light = peak * Ys^(gamma - 1) * scene light, with the scene's luminance Ys.
        const double exponent = hlgSystemGamma(hlgDisplayPeakNits) - 1;
        _hlgGain.resize(gainSteps + 1);
        for (int i = 0; i <= gainSteps; ++i) {
            _hlgGain[size_t(i)] = float(hlgDisplayPeakNits / referenceWhiteNits *
                                        std::pow(double(i) / gainSteps, exponent));
        }
    }
    _rollOffGains.resize(gainSteps + 1);
    for (int i = 0; i <= gainSteps; ++i) {
        const double light = rollOffKnee + (_peak - rollOffKnee) * i / gainSteps;
        _rollOffGains[size_t(i)] = float(rollOff(light, _peak) / light);
    }
    // The gain map undoes the roll-off: from no gain below the knee to the peak's.
    _gainMapMetadata.gainMapMaxLog2 = std::log2(double(_peak));
    _gainMapMetadata.offsetSdr = 0;
    _gainMapMetadata.offsetHdr = 0;
    _gainMapMetadata.hdrCapacityMaxLog2 = _gainMapMetadata.gainMapMaxLog2;
    const auto sampleOf = [this](float rollOffGain) {
        return gainMapSample(_gainMapMetadata, -std::log2(double(rollOffGain)));
    };
    std::transform(_rollOffGains.begin(), _rollOffGains.end(), std::back_inserter(_rollOffSamples),
                   sampleOf);
    if (!_hlg) {
        // PQ's light rises with its code: the brightest channel's is the brightest code's.
        _pqRollOffGains.resize(_linear.size());
        for (size_t code = 0; code < _linear.size(); ++code)
            _pqRollOffGains[code] = rollOffGain(_linear[code]);
        std::transform(_pqRollOffGains.begin(), _pqRollOffGains.end(),
                       std::back_inserter(_pqRollOffSamples), sampleOf);
    }
    _encoded.resize(encodedSteps + 1);
    for (int i = 0; i <= encodedSteps; ++i)
        _encoded[size_t(i)] = uchar(std::lround(srgbEncoded(double(i) / encodedSteps) * 255));
}

float HdrToSdr::rollOffPosition(float light) const {
    return (light - float(rollOffKnee)) / (_peak - float(rollOffKnee)) * gainSteps;
}

float HdrToSdr::rollOffGain(float light) const {
    if (light <= float(rollOffKnee))
        return 1;
    if (light >= _peak)
        return 1 / light;
    return interpolated(_rollOffGains, rollOffPosition(light));
}

uchar HdrToSdr::rollOffSample(float light) const {
    if (light <= float(rollOffKnee))
        return 0;
    if (light >= _peak)
        return _rollOffSamples.back();
    return _rollOffSamples[size_t(rollOffPosition(light) + 0.5f)];
}

template <bool hlg>
void HdrToSdr::convertRowAs(const uint16_t *from, uchar *to, int width, qsizetype step,
                            uchar *samples) const {
    // The tables in locals: each byte stored might otherwise change the members, which would be
    // read again for every pixel.
    const auto maxCode = uint16_t(_linear.size() - 1);
    const float *linear = _linear.data();
    const float *pqRollOffGains = _pqRollOffGains.data();
    const uchar *pqRollOffSamples = _pqRollOffSamples.data();
    const uchar *encoded = _encoded.data();
    const std::array<float, 3> photoLuma = _photoLuma;
    const std::array<std::array<float, 3>, 3> toOutput = _toOutput;
    for (int x = 0; x < width; ++x, from += 3, to += 3 * step) {
        const std::array<uint16_t, 3> codes{std::min(from[0], maxCode), std::min(from[1], maxCode),
                                            std::min(from[2], maxCode)};
        std::array<float, 3> light{linear[codes[0]], linear[codes[1]], linear[codes[2]]};
        // Rolling off the brightest channel, and the others by as much, keeps the hue and
        // saturation of highlights.
        float gain = 1;
        if constexpr (hlg) {
            const float sceneLuma =
                std::min(std::max(photoLuma[0] * light[0] + photoLuma[1] * light[1] +
                                      photoLuma[2] * light[2],
                                  0.0f),
                         1.0f);
            gain = interpolated(_hlgGain, sceneLuma * gainSteps);
            const float brightest = gain * std::max({light[0], light[1], light[2]});
            gain *= rollOffGain(brightest);
            if (samples)
                samples[x * step] = rollOffSample(brightest);
        } else {
            const uint16_t brightest = std::max({codes[0], codes[1], codes[2]});
            gain = pqRollOffGains[brightest];
            if (samples)
                samples[x * step] = pqRollOffSamples[brightest];
        }
        for (float &channel : light)
            channel *= gain;
        std::array<float, 3> output;
        for (size_t c = 0; c < 3; ++c) {
            output[c] =
                toOutput[c][0] * light[0] + toOutput[c][1] * light[1] + toOutput[c][2] * light[2];
        }
        if (std::min({output[0], output[1], output[2]}) < 0 ||
            std::max({output[0], output[1], output[2]}) > 1) {
            output = intoGamut(output, _outputLuma);
        }
        for (size_t c = 0; c < 3; ++c)
            to[c] = encoded[int(output[c] * encodedSteps + 0.5f)];
    }
}

void HdrToSdr::convertRow(const uint16_t *from, uchar *to, int width, qsizetype step,
                          uchar *gain) const {
    if (_hlg)
        convertRowAs<true>(from, to, width, step, gain);
    else
        convertRowAs<false>(from, to, width, step, gain);
}

bool HdrToSdr::reads(const DecodedPlanes &deep) {
    return YCbCrToRgb::of(deep) || isDeepRgb(deep);
}

std::optional<YCbCrToRgb> HdrToSdr::ycbcrOf(const DecodedPlanes &deep) {
    std::optional<YCbCrToRgb> ycbcr = YCbCrToRgb::of(deep);
    if (!ycbcr && !isDeepRgb(deep))
        throw heifDecodingError(u"libheif gave its HDR pixels in no known layout."_qs);
    return ycbcr;
}

void HdrToSdr::convertPart(const DecodedPlanes &deep, QRect part, const SdrDestination &to) const {
    convertPart(deep, ycbcrOf(deep), part, to);
}

void HdrToSdr::convertPart(const DecodedPlanes &deep, const std::optional<YCbCrToRgb> &ycbcr,
                           QRect part, const SdrDestination &to) const {
    // libheif gives 8-bit photos as 10-bit RGB, for one.
    const int depth = ycbcr ? ycbcr->bitDepth() : deep.bits;
    const uint32_t fromMax = (1u << depth) - 1, toMax = (1u << _bitDepth) - 1;
    std::vector<uint16_t> coded(3 * size_t(part.width()));
    for (int y = 0; y < part.height(); ++y) {
        const uint16_t *row = coded.data();
        if (ycbcr) {
            ycbcr->row(part.y() + y, part.x(), part.width(), coded.data());
        } else {
            const DecodedPlanes::Plane &rgb = deep.planes[0];
            row = reinterpret_cast<const uint16_t *>(rgb.bits +
                                                     qsizetype(part.y() + y) * rgb.stride) +
                  3 * qsizetype(part.x());
        }
        if (depth != _bitDepth) {
            for (size_t i = 0; i < coded.size(); ++i)
                coded[i] = uint16_t((row[i] * toMax + fromMax / 2) / fromMax);
            row = coded.data();
        }
        convertRow(row, to.rgb + y * to.rowStep, part.width(), to.pixelStep,
                   to.gain ? to.gain + y * to.gainRowStep : nullptr);
    }
}

HeifImagePtr HdrToSdr::convert(const DecodedPlanes &deep, int threads,
                               GainMapSource *gainMap) const {
    const QSize size = deep.size();
    heif_image *created = nullptr;
    checkHeif(heif_image_create(size.width(), size.height(), heif_colorspace_RGB,
                                heif_chroma_interleaved_RGB, &created));
    HeifImagePtr sdr(created);
    checkHeif(
        heif_image_add_plane(sdr.get(), heif_channel_interleaved, size.width(), size.height(), 8));
    int toStride = 0;
    uint8_t *to = heif_image_get_plane(sdr.get(), heif_channel_interleaved, &toStride);

    std::vector<uchar> gains(gainMap ? size_t(size.width()) * size_t(size.height()) : 0);
    const std::optional<YCbCrToRgb> ycbcr = ycbcrOf(deep);
    const auto convertRows = [&](int first, int last) {
        convertPart(deep, ycbcr, QRect(0, first, size.width(), last - first),
                    {to + qsizetype(first) * toStride, 1, toStride,
                     gainMap ? gains.data() + qsizetype(first) * size.width() : nullptr,
                     size.width()});
    };
    const int parts = std::clamp(threads, 1, std::max(size.height(), 1));
    {
        std::vector<std::jthread> helpers; // joined when they go, also when one can't start
        for (int part = 1; part < parts; ++part)
            helpers.emplace_back(convertRows, size.height() * part / parts,
                                 size.height() * (part + 1) / parts);
        convertRows(0, size.height() / parts);
    }
    if (gainMap)
        gainMap->addRows(gains.data(), size.width(), size.height());
    return sdr;
}
