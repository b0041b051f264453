#pragma once

#include <algorithm>
#include <array>

// The colour science of turning HDR pictures (PQ and HLG, ITU-R BT.2100) into SDR ones: pure
// functions of light, which HdrToSdr tabulates.

/// Where HDR video and photos put diffuse white (ITU-R BT.2408), in cd/m²: the SDR picture shows
/// this light as its white. Light below is given relative to it (1 = reference white).
inline constexpr double referenceWhiteNits = 203;

/// The display that HLG signals are rendered for here: BT.2100's reference of 1000 cd/m².
inline constexpr double hlgDisplayPeakNits = 1000;

/// The brightest light a PQ signal codes, in cd/m².
inline constexpr double pqPeakNits = 10000;

/// Up to this light (relative to reference white) the SDR picture shows the HDR one as it is;
/// above, highlights are rolled off. It keeps every colour of an SDR photo exact up to 3/4 of
/// its white (sRGB 225), and puts reference white at 94% of the SDR signal (sRGB 240 or 241),
/// leaving the rest for highlights. (BT.2390's EETF would begin at 0.43 for a 1000 cd/m² peak,
/// darkening skin and sky too.)
inline constexpr double rollOffKnee = 0.75;

/// PQ's EOTF (SMPTE ST 2084): the display light in cd/m² that the signal `coded` (0..1) codes.
double pqToNits(double coded);

/// HLG's inverse OETF (ITU-R BT.2100): the scene light (0..1) that the signal `coded` (0..1)
/// codes.
double hlgToScene(double coded);

/// The exponent of HLG's OOTF for a display of `peakNits` cd/m² (ITU-R BT.2100's system gamma,
/// 1.2 at 1000 cd/m²): display light = peak * sceneLuminance^(gamma - 1) * scene light.
double hlgSystemGamma(double peakNits);

/// The highlight roll-off: SDR light (0..1) for HDR `light` relative to reference white, when
/// the photo's brightest light is `peak` (relative as well). The same light up to rollOffKnee,
/// then a shoulder that starts with slope 1, rises ever more slowly and reaches 1 at `peak`;
/// 1 beyond it. Light up to 1 when `peak` is no brighter than reference white.
double rollOff(double light, double peak);

/// `rgb` with its saturation reduced just enough that every channel lies in 0..1, keeping its
/// luminance (`luma` weighs the channels) and hue: out-of-gamut colours are moved towards the
/// grey of the same luminance. Black for negative luminance, white above 1.
/// (Inline: it runs for every pixel beyond the gamut, which is most of a BT.2020 photo's.)
inline std::array<float, 3> intoGamut(std::array<float, 3> rgb, const std::array<float, 3> &luma) {
    if (std::all_of(rgb.begin(), rgb.end(),
                    [](float channel) { return channel >= 0 && channel <= 1; }))
        return rgb;
    const float y = luma[0] * rgb[0] + luma[1] * rgb[1] + luma[2] * rgb[2];
    if (y <= 0)
        return {0, 0, 0};
    if (y >= 1)
        return {1, 1, 1};
    // The largest share of the colour's difference from grey that keeps every channel in range.
    float share = 1;
    for (const float channel : rgb) {
        if (channel < 0)
            share = std::min(share, y / (y - channel));
        else if (channel > 1)
            share = std::min(share, (1 - y) / (channel - y));
    }
    for (float &channel : rgb)
        channel = std::min(std::max(y + share * (channel - y), 0.0f), 1.0f);
    return rgb;
}

/// sRGB's inverse EOTF (IEC 61966-2-1), also Display P3's: the coded value (0..1) of linear
/// light `linear` (0..1).
double srgbEncoded(double linear);
