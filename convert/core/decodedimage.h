#pragma once

#include <QByteArray>
#include <QImage>

#include <array>
#include <memory>
#include <variant>

/// 8-bit interleaved RGB: a QImage in Format_RGB888, often wrapping the decoder's own buffer.
using RgbPixels = QImage;

/// 8-bit YCbCr 4:2:0 in BT.601 full range, which is how a JPEG stores colour, handed to the encoder
/// as it is: often the decoder's own planes. The chroma planes have half the width and height,
/// rounded up. Every row can be read up to a multiple of lumaBlock luma (half as many chroma)
/// samples and repeats its last sample there, since the encoder reads whole blocks.
struct YCbCrPlanes {
    static constexpr int lumaBlock = 16; ///< a JPEG 4:2:0 block of 16x16 luma samples

    struct Plane {
        const uchar *bits;
        qsizetype stride;
    };

    QSize lumaSize;
    std::array<Plane, 3> planes;       ///< Y, Cb, Cr
    std::shared_ptr<const void> owner; ///< keeps the planes' memory alive

    QSize size() const { return lumaSize; }
};

/// Some rows of a photo, in either layout the encoder takes.
using PixelBand = std::variant<RgbPixels, YCbCrPlanes>;

/// A photo's pixels produced one band of rows at a time from top to bottom while the encoder
/// reads the band before: a large photo then never needs all its pixels at once.
class BandSource {
public:
    virtual ~BandSource() = default;
    /// The next band, valid until the next call: every band but the last holds a multiple of
    /// YCbCrPlanes::lumaBlock rows. Throws ConversionError when the photo can't be decoded after
    /// all.
    virtual const PixelBand &nextBand() = 0;
};

/// A photo whose decoding goes on while the encoder reads it, band by band, every band in the
/// same layout.
struct PixelBands {
    QSize lumaSize;
    bool ycbcr; ///< YCbCrPlanes bands, or else RgbPixels ones
    std::shared_ptr<BandSource> source;
    /// Whether the photo is decoded already and its bands only converted, which can't fail.
    bool decoded = false;

    QSize size() const { return lumaSize; }
};

class GainMapSource; // colour/gainmap.h; held here, used from the colour stage up

/// A photo ready to encode, with what the JPEG takes over from it.
struct DecodedImage {
    /// One alternative per pixel layout the encoder takes.
    std::variant<RgbPixels, YCbCrPlanes, PixelBands> pixels;
    QByteArray exif;       ///< APP1 payload ("Exif\0\0" and the TIFF data), or empty
    QByteArray iccProfile; ///< to embed in the JPEG, or empty
    /// The gain map that makes the JPEG an Ultra HDR one, or none: the photo's HDR light is its
    /// SDR pixels' times the gains.
    std::shared_ptr<GainMapSource> gainMap = nullptr;

    QSize size() const {
        return std::visit([](const auto &layout) { return layout.size(); }, pixels);
    }

    /// Whether the pixels are all decoded already; otherwise encoding them finishes the decoding.
    bool isComplete() const {
        const auto *bands = std::get_if<PixelBands>(&pixels);
        return !bands || bands->decoded;
    }
};
