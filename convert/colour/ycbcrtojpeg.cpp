#include "colour/ycbcrtojpeg.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr LumaWeights jpegWeights{0.299, 0.114};

// The JPEG's Y, Cb and Cr (luma 0..1, chroma -0.5..0.5) of a picture whose own matrix gives
// `luma`, `cb` and `cr`, through the R, G and B both describe.
std::array<double, 3> toJpegMatrix(LumaWeights own, double luma, double cb, double cr) {
    const double red = luma + 2 * (1 - own.red) * cr;
    const double blue = luma + 2 * (1 - own.blue) * cb;
    const double green = (luma - own.red * red - own.blue * blue) / (1 - own.red - own.blue);
    const LumaWeights jpeg = jpegWeights;
    const double y = jpeg.red * red + (1 - jpeg.red - jpeg.blue) * green + jpeg.blue * blue;
    return {y, (blue - y) / (2 * (1 - jpeg.blue)), (red - y) / (2 * (1 - jpeg.red))};
}

uchar clampToByte(long value) {
    return uchar(std::clamp(value, 0L, 255L));
}

} // namespace

std::optional<YCbCrToJpeg> YCbCrToJpeg::of(const DecodedPlanes &image) {
    if (image.colorspace != heif_colorspace_YCbCr || image.alpha)
        return std::nullopt;
    QSize chromaScale;
    switch (image.chroma) {
    case heif_chroma_420:
        chromaScale = {2, 2};
        break;
    case heif_chroma_422:
        chromaScale = {2, 1};
        break;
    case heif_chroma_444:
        chromaScale = {1, 1};
        break;
    default:
        return std::nullopt;
    }
    if (image.bits <= 8 || image.bits > 16 || !image.nclx || !takes(*image.nclx) ||
        !image.chromaCovers(chromaScale)) {
        return std::nullopt;
    }
    return YCbCrToJpeg(image.bits, image.nclx->full_range_flag != 0, *lumaWeights(*image.nclx),
                       chromaScale);
}

bool YCbCrToJpeg::takes(const heif_color_profile_nclx &nclx) {
    // A matrix derived from the primaries stays with libheif's RGB: on a Display P3 photo this
    // step came within 44.8 dB of it, short of the 45 dB every other matrix keeps.
    return nclx.transfer_characteristics != heif_transfer_characteristic_ITU_R_BT_2100_0_PQ &&
           nclx.transfer_characteristics != heif_transfer_characteristic_ITU_R_BT_2100_0_HLG &&
           nclx.matrix_coefficients !=
               heif_matrix_coefficients_chromaticity_derived_non_constant_luminance &&
           lumaWeights(nclx).has_value();
}

YCbCrToJpeg::YCbCrToJpeg(int bits, bool fullRange, LumaWeights own, QSize chromaScale)
    : _bits(bits)
    , _mask(uint16_t((1 << bits) - 1))
    , _chromaScale(chromaScale) {
    _mixes = own.red != jpegWeights.red || own.blue != jpegWeights.blue;
    // Where a sample's range lies: full range spans every value, a limited one 16..235 (luma) and
    // 16..240 (chroma) at 8 bits, scaled up for deeper samples.
    const double unit = std::ldexp(1.0, bits - 8);
    const double lumaFrom = fullRange ? 0 : 16 * unit;
    const double lumaSpan = fullRange ? _mask : 219 * unit;
    const double chromaSpan = fullRange ? _mask : 224 * unit;
    const double chromaMiddle = std::ldexp(1.0, bits - 1);
    // libheif's conversion gives the whole range 0..255.
    const double one = std::ldexp(255.0, fractionBits);
    const std::array<double, 3> fromCb = toJpegMatrix(own, 0, 1, 0);
    const std::array<double, 3> fromCr = toJpegMatrix(own, 0, 0, 1);
    const size_t values = size_t(_mask) + 1;
    for (std::vector<int32_t> &term : _terms)
        term.resize(_mixes ? values : 0);
    for (std::vector<uchar> &table : _direct)
        table.resize(_mixes ? 0 : values);
    for (size_t value = 0; value < values; ++value) {
        const double luma = (double(value) - lumaFrom) / lumaSpan;
        const double chroma = (double(value) - chromaMiddle) / chromaSpan;
        if (!_mixes) {
            _direct[0][value] = clampToByte(std::lround(255 * luma));
            _direct[1][value] = clampToByte(std::lround(128 + 255 * chroma));
            continue;
        }
        const auto fixed = [&](double share) {
            return int32_t(std::lround(one * share));
        };
        _terms[YToY][value] = fixed(luma);
        _terms[CbToY][value] = fixed(fromCb[0] * chroma);
        _terms[CrToY][value] = fixed(fromCr[0] * chroma);
        _terms[CbToCb][value] = fixed(fromCb[1] * chroma);
        _terms[CrToCb][value] = fixed(fromCr[1] * chroma);
        _terms[CbToCr][value] = fixed(fromCb[2] * chroma);
        _terms[CrToCr][value] = fixed(fromCr[2] * chroma);
    }
}

void YCbCrToJpeg::lumaRow(const uint16_t *y, const uint16_t *cb, const uint16_t *cr, int width,
                          uchar *to, qsizetype step) const {
    const uint16_t mask = _mask;
    if (!_mixes) {
        const uchar *table = _direct[0].data();
        for (int i = 0; i < width; ++i)
            to[i * step] = table[y[i] & mask];
        return;
    }
    const int32_t *fromY = _terms[YToY].data();
    const int32_t *fromCb = _terms[CbToY].data();
    const int32_t *fromCr = _terms[CrToY].data();
    const int shift = _chromaScale.width() == 2 ? 1 : 0;
    constexpr long half = 1L << (fractionBits - 1);
    for (int i = 0; i < width; ++i) {
        const int c = i >> shift;
        const long sum = long(fromY[y[i] & mask]) + fromCb[cb[c] & mask] + fromCr[cr[c] & mask];
        to[i * step] = clampToByte((sum + half) >> fractionBits);
    }
}

void YCbCrToJpeg::chromaRow(const uint16_t *cb0, const uint16_t *cr0, const uint16_t *cb1,
                            const uint16_t *cr1, int width, int sourceWidth, uchar *toCb,
                            uchar *toCr, qsizetype step) const {
    const uint16_t mask = _mask;
    const bool pairs = _chromaScale.width() == 1;
    // The mean of the image's samples that one JPEG sample covers, rounded.
    const auto mean = [&](const uint16_t *row0, const uint16_t *row1, int i) {
        if (!pairs)
            return uint16_t(((row0[i] & mask) + (row1[i] & mask) + 1) >> 1);
        const int left = 2 * i;
        const int right = std::min(left + 1, sourceWidth - 1);
        return uint16_t(((row0[left] & mask) + (row0[right] & mask) + (row1[left] & mask) +
                         (row1[right] & mask) + 2) >>
                        2);
    };
    if (!_mixes) {
        const uchar *table = _direct[1].data();
        for (int i = 0; i < width; ++i) {
            toCb[i * step] = table[mean(cb0, cb1, i)];
            toCr[i * step] = table[mean(cr0, cr1, i)];
        }
        return;
    }
    constexpr long middle = (128L << fractionBits) + (1L << (fractionBits - 1));
    for (int i = 0; i < width; ++i) {
        const uint16_t b = mean(cb0, cb1, i);
        const uint16_t r = mean(cr0, cr1, i);
        toCb[i * step] =
            clampToByte((middle + _terms[CbToCb][b] + _terms[CrToCb][r]) >> fractionBits);
        toCr[i * step] =
            clampToByte((middle + _terms[CbToCr][b] + _terms[CrToCr][r]) >> fractionBits);
    }
}
