#include "colour/jpegycbcr.h"

#include "core/decodedimage.h"

#include <algorithm>
#include <array>
#include <cmath>

bool hasJpegMatrix(const heif_color_profile_nclx &nclx) {
    switch (nclx.matrix_coefficients) {
    case heif_matrix_coefficients_ITU_R_BT_470_6_System_B_G:
    case heif_matrix_coefficients_ITU_R_BT_601_6:
    case heif_matrix_coefficients_unspecified:
        return true;
    default:
        return false;
    }
}

JpegYCbCr jpegYCbCrOf(const DecodedPlanes &image) {
    if (image.colorspace != heif_colorspace_YCbCr || image.chroma != heif_chroma_420 ||
        image.bits != 8 || !image.nclx || !hasJpegMatrix(*image.nclx)) {
        return JpegYCbCr::No;
    }
    // The encoder reads half the picture's size, rounded up, of each chroma plane. (After a
    // crop, libheif 1.19 keeps one sample more, which its own RGB conversion skips too.)
    if (!image.chromaCovers({2, 2}))
        return JpegYCbCr::No;
    return image.nclx->full_range_flag ? JpegYCbCr::AsTheyAre : JpegYCbCr::StretchedToFullRange;
}

void stretchToFullRange(const uint8_t *from, uchar *to, int count, qsizetype step, bool luma) {
    // What libheif's RGB conversion takes each limited-range sample for: luma spans 16..235 and
    // chroma 16..240 around 128; beyond them, samples clip.
    static const auto tables = [] {
        std::array<std::array<uchar, 256>, 2> stretched{};
        for (int sample = 0; sample < 256; ++sample) {
            stretched[0][size_t(sample)] =
                uchar(std::clamp(std::lround((sample - 16) * 255.0 / 219.0), 0L, 255L));
            stretched[1][size_t(sample)] =
                uchar(std::clamp(std::lround((sample - 128) * 255.0 / 224.0 + 128), 0L, 255L));
        }
        return stretched;
    }();
    const std::array<uchar, 256> &table = tables[luma ? 0 : 1];
    for (int i = 0; i < count; ++i)
        to[i * step] = table[from[i]];
}

int widthInBlocks(int width, bool luma) {
    const int block = luma ? YCbCrPlanes::lumaBlock : YCbCrPlanes::lumaBlock / 2;
    return (width + block - 1) / block * block;
}

void fillRowsToBlocks(uchar *plane, qsizetype stride, int width, int rows, bool luma) {
    const int padded = widthInBlocks(width, luma);
    for (int y = 0; y < rows; ++y) {
        uchar *row = plane + y * stride;
        std::fill(row + width, row + padded, row[width - 1]);
    }
}
