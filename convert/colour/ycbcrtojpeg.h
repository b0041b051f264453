#pragma once

#include "colour/chromaticities.h"
#include "core/decodedplanes.h"

#include <QSize>
#include <QtGlobal>

#include <libheif/heif.h>

#include <array>
#include <optional>
#include <vector>

/// Turns a decoded image's deep YCbCr samples (9 to 16 bits, in 16-bit words) into what a JPEG
/// stores, 8-bit YCbCr 4:2:0 in BT.601 full range, with the picture libheif's RGB conversion shows:
/// limited ranges are stretched, another matrix (BT.709, BT.2020) becomes BT.601 in one linear
/// step, and 4:2:2 or 4:4:4 chroma is averaged down to 4:2:0, as libjpeg does with RGB.
class YCbCrToJpeg {
public:
    /// The conversion for `image`'s samples; nothing when they need libheif's RGB: 8 bits (taken
    /// as they are elsewhere), alpha, no nclx description, a matrix that is no linear step from
    /// RGB (see lumaWeights()), or an HDR transfer curve (PQ, HLG), which needs tone mapping.
    static std::optional<YCbCrToJpeg> of(const DecodedPlanes &image);

    /// Whether samples of these colours convert this way, as far as their description tells.
    static bool takes(const heif_color_profile_nclx &nclx);

    /// How many luma samples share one chroma sample of the image across and down: 2x2 for 4:2:0,
    /// 2x1 for 4:2:2, 1x1 for 4:4:4.
    QSize chromaScale() const { return _chromaScale; }

    /// How many bits the samples have.
    int bits() const { return _bits; }

    /// Converts one row of `width` luma samples to `to`, each `step` bytes after the one before.
    /// `cb` and `cr` are the chroma rows for it, at the chroma's width.
    void lumaRow(const uint16_t *y, const uint16_t *cb, const uint16_t *cr, int width, uchar *to,
                 qsizetype step) const;

    /// Converts one row of `width` 4:2:0 chroma sample pairs to `toCb` and `toCr`, each `step`
    /// bytes after the one before, from the image's chroma rows that it covers: `cb0` and `cr0`,
    /// and `cb1` and `cr1` (the same rows where they cover only one), which hold `sourceWidth`
    /// samples from there.
    void chromaRow(const uint16_t *cb0, const uint16_t *cr0, const uint16_t *cb1,
                   const uint16_t *cr1, int width, int sourceWidth, uchar *toCb, uchar *toCr,
                   qsizetype step) const;

private:
    YCbCrToJpeg(int bits, bool fullRange, LumaWeights own, QSize chromaScale);

    // Each sample's share of the outputs in fixed point (fractionBits), indexed by its value.
    enum Term { YToY, CbToY, CrToY, CbToCb, CrToCb, CbToCr, CrToCr, termCount };
    static constexpr int fractionBits = 14;

    int _bits;
    uint16_t _mask; ///< the bits a sample may have: a broken stream's extra bits are dropped
    bool _mixes;    ///< whether the matrix differs from BT.601, so that luma takes chroma in
    QSize _chromaScale;
    std::array<std::vector<int32_t>, termCount> _terms;
    std::array<std::vector<uchar>, 2> _direct; ///< luma and chroma, when nothing mixes
};
