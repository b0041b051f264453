#pragma once

#include "core/decodedplanes.h"

#include <QtGlobal>

#include <cstdint>
#include <optional>

/// Turns the deep YCbCr planes of a decoded image (9 to 16 bits; 4:2:0, 4:2:2, 4:4:4 or
/// monochrome) into interleaved R'G'B' codes of the same depth, row by row, with the matrix and
/// range of the image's nclx colours: what libheif's conversion to 16-bit RGB gives, but in an
/// eighth of its time for 4:2:2, which HDR cameras store. Each pixel takes its nearest chroma
/// sample, as libheif's conversion does: the exact inverse of the 2x2 averages its encoder stores.
class YCbCrToRgb {
public:
    /// The conversion of `image`'s planes (libheif's or the decoder's own), valid while they
    /// live; nothing when their layout or depth or the matrix isn't one this class converts.
    static std::optional<YCbCrToRgb> of(const DecodedPlanes &image);

    /// Whether this class converts YCbCr coded in `colours`: with BT.709's, BT.601's or BT.2020's
    /// non-constant luminance matrix, one derived from known primaries, and the like; not RGB,
    /// YCgCo, constant luminance or ICtCp.
    static bool converts(const heif_color_profile_nclx &colours);

    int width() const { return _width; }
    int height() const { return _height; }
    int bitDepth() const { return _bitDepth; }

    /// `count` pixels of row `y` from column `first` as interleaved R'G'B' codes.
    void row(int y, int first, int count, uint16_t *rgb) const;

private:
    struct Plane {
        const uint8_t *bits = nullptr;
        qsizetype stride = 0;
        const uint16_t *row(int y) const {
            return reinterpret_cast<const uint16_t *>(bits + qsizetype(y) * stride);
        }
    };
    YCbCrToRgb() = default;

    int _width = 0, _height = 0, _bitDepth = 0;
    Plane _luma, _cb, _cr; ///< no chroma planes for monochrome
    bool _halfWidth = false, _halfHeight = false;
    // Codes of the output from the planes' samples: luma (Y - offset) * scale, chroma the same.
    float _lumaOffset = 0, _lumaScale = 1, _chromaOffset = 0, _chromaScale = 1;
    float _crToRed = 0, _cbToGreen = 0, _crToGreen = 0, _cbToBlue = 0;
};
