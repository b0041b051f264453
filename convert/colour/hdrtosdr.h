#pragma once

#include "colour/gainmap.h"
#include "colour/ycbcrtorgb.h"
#include "core/decodedplanes.h"
#include "core/heifpointers.h"

#include <QByteArray>
#include <QRect>
#include <QtGlobal>

#include <array>
#include <memory>
#include <optional>
#include <vector>

/// Where HdrToSdr::convertPart() puts a part's pixel (x, y): its 8-bit RGB at
/// rgb + 3 * x * pixelStep + y * rowStep bytes, and its gain map sample, where `gain` is given, at
/// gain + x * pixelStep + y * gainRowStep.
struct SdrDestination {
    uchar *rgb;
    qsizetype pixelStep;
    qsizetype rowStep;
    uchar *gain = nullptr;
    qsizetype gainRowStep = 0;
};

/// Turns the decoded pixels of an HDR photo (nclx transfer PQ or HLG) into the 8-bit SDR picture
/// a JPEG holds: display light relative to reference white, highlights rolled off instead of
/// clipped (rollOff()), colours moved into the output's gamut, coded with sRGB's curve. The output
/// is Display P3 when the photo's primaries reach beyond sRGB (BT.2020, P3), sRGB otherwise. The
/// steps are tabulated once per photo; converting is safe from several threads at once.
class HdrToSdr {
public:
    /// The conversion for `photo`'s colours; nothing when its nclx colours aren't PQ or HLG.
    static std::shared_ptr<const HdrToSdr> forPhoto(const heif_image_handle *photo);

    /// The conversion of pixels in `colours` (PQ or HLG) with samples of `bitDepth` bits.
    HdrToSdr(const heif_color_profile_nclx &colours, int bitDepth);

    /// The output's ICC profile, for the JPEG: Display P3's, or empty for sRGB.
    const QByteArray &iccProfile() const { return _iccProfile; }

    /// What the gain map samples that the conversion gives stand for: the ratio of each pixel's
    /// HDR light to its SDR light, which is what the roll-off took away, from 1 up to the peak's.
    /// The same ratio for every channel, without offsets, as the roll-off scales the channels
    /// alike; colours pulled into the output's gamut keep their luminance.
    const GainMapMetadata &gainMapMetadata() const { return _gainMapMetadata; }

    /// The layout to decode the photo into for convert(): its own YCbCr planes where
    /// YCbCrToRgb converts them, libheif's 16-bit RGB otherwise.
    heif_colorspace decodingColorspace() const {
        return _ownYCbCr ? heif_colorspace_undefined : heif_colorspace_RGB;
    }
    heif_chroma decodingChroma() const {
        return _ownYCbCr ? heif_chroma_undefined : heif_chroma_interleaved_RRGGBB_LE;
    }

    /// Whether convertPart() reads `deep`: YCbCr planes that YCbCrToRgb converts, or libheif's
    /// 16-bit interleaved RGB.
    static bool reads(const DecodedPlanes &deep);

    /// Converts the pixels of `deep` (decoded as decodingColorspace() and decodingChroma() say,
    /// at any depth) in `part` to 8-bit RGB in the output's colours, and their gain map samples
    /// if asked, where `to` says. Throws ConversionError when `deep` is in another layout.
    void convertPart(const DecodedPlanes &deep, QRect part, const SdrDestination &to) const;

    /// `deep` as convertPart() converts it, as 8-bit interleaved RGB, its rows shared among
    /// `threads` threads; its gain map samples go to `gainMap` when it is given. Throws
    /// ConversionError.
    HeifImagePtr convert(const DecodedPlanes &deep, int threads = 1,
                         GainMapSource *gainMap = nullptr) const;

    /// Converts `width` pixels of interleaved R'G'B' codes of the constructor's bit depth into
    /// 8-bit RGB, each pixel of `to` `step` pixels after the one before, and, where `gain` is
    /// given, into gain map samples there, `step` samples apart.
    void convertRow(const uint16_t *from, uchar *to, int width, qsizetype step = 1,
                    uchar *gain = nullptr) const;

private:
    // The conversion of `deep`'s YCbCr, or nothing for libheif's deep RGB. Throws
    // ConversionError for another layout.
    static std::optional<YCbCrToRgb> ycbcrOf(const DecodedPlanes &deep);
    void convertPart(const DecodedPlanes &deep, const std::optional<YCbCrToRgb> &ycbcr, QRect part,
                     const SdrDestination &to) const;
    template <bool hlg>
    void convertRowAs(const uint16_t *from, uchar *to, int width, qsizetype step,
                      uchar *samples) const;
    // Where `light` lies between the knee and the peak, in steps of the roll-off's tables.
    float rollOffPosition(float light) const;
    float rollOffGain(float light) const;
    uchar rollOffSample(float light) const;

    int _bitDepth;
    bool _hlg;
    bool _ownYCbCr;
    QByteArray _iccProfile;
    std::vector<float> _linear;         ///< per coded value: PQ's display light, HLG's scene light
    std::vector<float> _hlgGain;        ///< HLG's OOTF gain over scene luminance 0..1
    std::vector<float> _rollOffGains;   ///< rollOff(light) / light over light from the knee to peak
    std::vector<float> _pqRollOffGains; ///< rollOffGain() of PQ's light per coded value
    std::vector<uchar> _rollOffSamples; ///< the gain map sample of 1 / _rollOffGains
    std::vector<uchar> _pqRollOffSamples; ///< rollOffSample() per PQ code
    GainMapMetadata _gainMapMetadata;
    float _peak;                     ///< relative to reference white
    std::array<float, 3> _photoLuma; ///< luminance weights of the photo's primaries
    std::array<float, 3> _outputLuma;
    std::array<std::array<float, 3>, 3> _toOutput; ///< linear RGB, photo's primaries to output's
    std::vector<uchar> _encoded;                   ///< sRGB's curve over linear light 0..1
};
