#pragma once

#include "core/decodedimage.h"

#include <QByteArray>
#include <QByteArrayView>

/// True when libheif recognises `content` as a HEIF file (HEIC, AVIF, ...).
bool isHeifContent(QByteArrayView content);

/// The pixel layouts decodeHeif() may return.
enum class HeifPixels {
    /// The photo's own YCbCr planes when they are what a JPEG stores (or become it sample by
    /// sample), RGB otherwise. A grid of tiles (as phones store photos) is decoded band by band
    /// while it is encoded.
    Fastest,
    /// As Fastest, but always decoded completely first.
    Whole,
    /// Always RGB, as libheif converts it (HDR photos as HdrToSdr turns them into SDR).
    Rgb,
};

/// Decodes the primary image of a HEIF file through libheif (its HEVC images as coded with
/// ffmpeg's decoder itself, see HeifDecoderChoice), with the file's rotation, mirroring and
/// cropping applied. The pixels are 8-bit (deeper samples reduced): YCbCr when `pixels` allows it
/// and the decoded planes are 8-bit 4:2:0 in BT.601 without alpha (a limited range stretched to
/// full), RGB otherwise (alpha dropped); PixelBands of either for a grid of tiles, YCbCr
/// PixelBands for one image. Deeper YCbCr without alpha, BT.601, BT.709 or BT.2020 and no HDR
/// transfer curve (as cameras store photos) becomes YCbCr PixelBands converted from the decoded
/// samples (YCbCrToJpeg). PQ and HLG photos become SDR RGB (HdrToSdr). Takes its EXIF payload with
/// the orientation reset to upright, and its ICC profile when Little CMS reads it, one for its nclx
/// colours otherwise, or for HDR photos the profile of the colours they were turned into. With
/// `keepHdr`, an HDR photo comes with the gain map that shows its HDR light over those pixels:
/// the photo's own (photoGainMap()), or for PQ and HLG the one HdrToSdr gives as it converts.
/// Throws ConversionError.
DecodedImage decodeHeif(const QByteArray &content, HeifPixels pixels = HeifPixels::Fastest,
                        bool keepHdr = false);
