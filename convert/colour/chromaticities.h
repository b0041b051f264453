#pragma once

#include <libheif/heif.h>

#include <array>
#include <optional>

/// The chromaticities (CIE 1931 x, y) of an RGB space's primaries and white.
struct Chromaticities {
    double redX, redY, greenX, greenY, blueX, blueY, whiteX, whiteY;
};

/// The chromaticities of an ITU-T H.273 colour primaries code; nothing for unspecified and
/// reserved codes.
std::optional<Chromaticities> chromaticitiesOf(heif_color_primaries primaries);

/// A 3x3 matrix, row by row, applied to column vectors.
using Matrix3 = std::array<std::array<double, 3>, 3>;

/// The matrix that takes linear RGB in `space` to CIE XYZ with the white's Y at 1.
Matrix3 rgbToXyz(const Chromaticities &space);

/// The matrix that takes linear RGB in `from` to linear RGB in `to` that shows the same colour,
/// adapted by Bradford's method when their whites differ, as ICC colour management adapts them.
Matrix3 rgbToRgb(const Chromaticities &from, const Chromaticities &to);

/// The luma weights of red and blue (Kr, Kb) that YCbCr is coded with.
struct LumaWeights {
    double red;
    double blue;
};

/// The luma weights of the YCbCr that `colours` describes; nothing where its matrix is no
/// linear step from RGB (or its primaries, where the matrix is derived from them, are unknown).
std::optional<LumaWeights> lumaWeights(const heif_color_profile_nclx &colours);
