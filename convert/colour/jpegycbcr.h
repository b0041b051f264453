#pragma once

#include "core/decodedplanes.h"

#include <libheif/heif.h>

#include <array>

/// The planes of a YCbCr image, in the order a JPEG stores them.
inline constexpr std::array<heif_channel, 3> ycbcrChannels{heif_channel_Y, heif_channel_Cb,
                                                           heif_channel_Cr};

/// How a decoded image's planes become what a JPEG stores, 8-bit YCbCr 4:2:0 in BT.601 full
/// range, with the same picture libheif's RGB conversion would show.
enum class JpegYCbCr {
    AsTheyAre,
    StretchedToFullRange, ///< limited-range samples (luma 16..235, chroma 16..240)
    No,                   ///< another layout, depth or matrix: only RGB will do
};

/// How `image`'s planes become a JPEG's YCbCr; they must have chroma planes of half the luma's
/// size, rounded up.
JpegYCbCr jpegYCbCrOf(const DecodedPlanes &image);

/// Whether nclx colours are coded with a JPEG's YCbCr matrix, BT.601, in either range. libheif
/// converts an unspecified matrix as BT.601 too.
bool hasJpegMatrix(const heif_color_profile_nclx &nclx);

/// Copies `count` limited-range samples from `from` to `to`, each `step` bytes after the one
/// before there, stretched to full range. `from` and `to` may be the same.
void stretchToFullRange(const uint8_t *from, uchar *to, int count, qsizetype step, bool luma);

/// Fills each of a plane's `rows` rows of `width` samples with its last sample up to whole
/// blocks, which libjpeg reads: 16 luma or 8 chroma samples. The stride must leave room.
void fillRowsToBlocks(uchar *plane, qsizetype stride, int width, int rows, bool luma);

/// A plane's `width` rounded up to whole blocks, as fillRowsToBlocks() fills it.
int widthInBlocks(int width, bool luma);
