#include "colour/chromaticities.h"

namespace {

Matrix3 product(const Matrix3 &a, const Matrix3 &b) {
    Matrix3 result{};
    for (size_t row = 0; row < 3; ++row) {
        for (size_t column = 0; column < 3; ++column) {
            for (size_t i = 0; i < 3; ++i)
                result[row][column] += a[row][i] * b[i][column];
        }
    }
    return result;
}

std::array<double, 3> product(const Matrix3 &a, const std::array<double, 3> &v) {
    return {a[0][0] * v[0] + a[0][1] * v[1] + a[0][2] * v[2],
            a[1][0] * v[0] + a[1][1] * v[1] + a[1][2] * v[2],
            a[2][0] * v[0] + a[2][1] * v[1] + a[2][2] * v[2]};
}

Matrix3 inverted(const Matrix3 &m) {
    // The adjugate over the determinant.
    const auto cofactor = [&](size_t row, size_t column) {
        const size_t r1 = (row + 1) % 3, r2 = (row + 2) % 3;
        const size_t c1 = (column + 1) % 3, c2 = (column + 2) % 3;
        return m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1];
    };
    const double determinant =
        m[0][0] * cofactor(0, 0) + m[0][1] * cofactor(0, 1) + m[0][2] * cofactor(0, 2);
    Matrix3 result{};
    for (size_t row = 0; row < 3; ++row) {
        for (size_t column = 0; column < 3; ++column)
            result[row][column] = cofactor(column, row) / determinant;
    }
    return result;
}

Matrix3 diagonal(const std::array<double, 3> &v) {
    return {{{v[0], 0, 0}, {0, v[1], 0}, {0, 0, v[2]}}};
}

// XYZ of the white point, Y = 1.
std::array<double, 3> whiteOf(const Chromaticities &space) {
    return {space.whiteX / space.whiteY, 1.0, (1 - space.whiteX - space.whiteY) / space.whiteY};
}

// Bradford's chromatic adaptation of XYZ under white `from` to XYZ under white `to`.
Matrix3 bradford(const std::array<double, 3> &from, const std::array<double, 3> &to) {
    const Matrix3 cone{
        {{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
    const std::array<double, 3> source = product(cone, from);
    const std::array<double, 3> target = product(cone, to);
    const Matrix3 scale =
        diagonal({target[0] / source[0], target[1] / source[1], target[2] / source[2]});
    return product(inverted(cone), product(scale, cone));
}

} // namespace

std::optional<Chromaticities> chromaticitiesOf(heif_color_primaries primaries) {
    const Chromaticities bt601{0.630, 0.340, 0.310, 0.595, 0.155, 0.070, 0.3127, 0.3290};
    const Chromaticities p3{0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290};
    switch (primaries) {
    case heif_color_primaries_ITU_R_BT_709_5:
        return Chromaticities{0.640, 0.330, 0.300, 0.600, 0.150, 0.060, 0.3127, 0.3290};
    case heif_color_primaries_ITU_R_BT_470_6_System_M:
        return Chromaticities{0.67, 0.33, 0.21, 0.71, 0.14, 0.08, 0.310, 0.316};
    case heif_color_primaries_ITU_R_BT_470_6_System_B_G:
        return Chromaticities{0.64, 0.33, 0.29, 0.60, 0.15, 0.06, 0.3127, 0.3290};
    case heif_color_primaries_ITU_R_BT_601_6:
    case heif_color_primaries_SMPTE_240M:
        return bt601;
    case heif_color_primaries_generic_film:
        return Chromaticities{0.681, 0.319, 0.243, 0.692, 0.145, 0.049, 0.310, 0.316};
    case heif_color_primaries_ITU_R_BT_2020_2_and_2100_0:
        return Chromaticities{0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290};
    case heif_color_primaries_SMPTE_ST_428_1: // CIE XYZ itself, with equal-energy white
        return Chromaticities{1.0, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0 / 3, 1.0 / 3};
    case heif_color_primaries_SMPTE_RP_431_2: // DCI-P3, with the cinema's greenish white
        return Chromaticities{p3.redX,  p3.redY,  p3.greenX, p3.greenY,
                              p3.blueX, p3.blueY, 0.314,     0.351};
    case heif_color_primaries_SMPTE_EG_432_1:
        return p3;
    case heif_color_primaries_EBU_Tech_3213_E:
        return Chromaticities{0.630, 0.340, 0.295, 0.605, 0.155, 0.077, 0.3127, 0.3290};
    default:
        return std::nullopt;
    }
}

Matrix3 rgbToXyz(const Chromaticities &space) {
    // The primaries' xyz as columns, each scaled so that together they make the white.
    const Matrix3 primaries{{{space.redX, space.greenX, space.blueX},
                             {space.redY, space.greenY, space.blueY},
                             {1 - space.redX - space.redY, 1 - space.greenX - space.greenY,
                              1 - space.blueX - space.blueY}}};
    return product(primaries, diagonal(product(inverted(primaries), whiteOf(space))));
}

Matrix3 rgbToRgb(const Chromaticities &from, const Chromaticities &to) {
    return product(inverted(rgbToXyz(to)),
                   product(bradford(whiteOf(from), whiteOf(to)), rgbToXyz(from)));
}

std::optional<LumaWeights> lumaWeights(const heif_color_profile_nclx &colours) {
    switch (colours.matrix_coefficients) {
    case heif_matrix_coefficients_ITU_R_BT_709_5:
        return LumaWeights{0.2126, 0.0722};
    case heif_matrix_coefficients_unspecified: // as libheif takes it
    case heif_matrix_coefficients_ITU_R_BT_470_6_System_B_G:
    case heif_matrix_coefficients_ITU_R_BT_601_6:
        return LumaWeights{0.299, 0.114};
    case heif_matrix_coefficients_US_FCC_T47:
        return LumaWeights{0.30, 0.11};
    case heif_matrix_coefficients_SMPTE_240M:
        return LumaWeights{0.212, 0.087};
    case heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance:
        return LumaWeights{0.2627, 0.0593};
    case heif_matrix_coefficients_chromaticity_derived_non_constant_luminance:
        if (const std::optional<Chromaticities> primaries =
                chromaticitiesOf(colours.color_primaries)) {
            const Matrix3 toXyz = rgbToXyz(*primaries);
            return LumaWeights{toXyz[1][0], toXyz[1][2]};
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}
