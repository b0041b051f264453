#pragma once

#include "colour/jpegycbcr.h"
#include "colour/ycbcrtojpeg.h"
#include "core/decodedimage.h"
#include "core/decodedplanes.h"
#include "heif/turn.h"

#include <QRect>

#include <memory>
#include <optional>
#include <vector>

class GainMapSource;
class HdrToSdr;

/// One plane of the decoded images and of the bands.
struct BandPlane {
    QSize scale;     ///< as stored: picture samples per plane sample, across and down
    int sampleBytes; ///< one sample of the band: a Y, Cb or Cr value, or an RGB pixel
};

/// How decoded images' samples become the bands': 8-bit YCbCr as it is or stretched to full
/// range, deeper YCbCr converted, HDR pixels turned into SDR RGB (with their gain map, if asked
/// for), or libheif's interleaved 8-bit RGB.
struct SampleFormat {
    JpegYCbCr bytes = JpegYCbCr::No; ///< how 8-bit YCbCr is taken; No: RGB or deep
    std::optional<YCbCrToJpeg> deep;
    std::shared_ptr<const HdrToSdr> hdr;
    std::vector<BandPlane> planes;
    /// Takes the gain map samples of HDR bands, which are one more plane of the bands, as the
    /// encoder takes the bands.
    std::shared_ptr<GainMapSource> gainMap = nullptr;
    /// The decoded images' layout, the first one's, which all must share.
    heif_colorspace colorspace = heif_colorspace_RGB;
    heif_chroma chroma = heif_chroma_interleaved_RGB;
    int bits = 8;

    static SampleFormat rgb();
    /// The format of YCbCr images like `image`; nothing when they need RGB.
    static std::optional<SampleFormat> ycbcrOf(const DecodedPlanes &image);
    /// The format of HDR images like `image`, turned into SDR RGB by `hdr`, their gain map going
    /// to `gainMap` when it is given; nothing when `hdr` doesn't read them.
    static std::optional<SampleFormat> hdrOf(const DecodedPlanes &image,
                                             std::shared_ptr<const HdrToSdr> hdr,
                                             std::shared_ptr<GainMapSource> gainMap = nullptr);

    bool ycbcr() const { return planes.size() == 3; }
    /// The scale of the decoded image's plane `index`, which the deep chroma may not share with
    /// the band's.
    QSize sourceScale(size_t index) const;
    /// What the decoded images are asked for: as coded (undefined), or libheif's RGB.
    heif_colorspace decodingColorspace() const;
    heif_chroma decodingChroma() const;

private:
    void takeLayoutOf(const DecodedPlanes &image);
};

/// One band of the picture, filled by pasting decoded samples into it. Its planes' rows reach to
/// whole blocks.
class BandBuffer {
public:
    BandBuffer(int pictureWidth, int bandHeight, const SampleFormat &format);

    uchar *plane(size_t index) const { return _memory.get() + _planes[index].offset; }
    qsizetype stride(size_t index) const { return _planes[index].stride; }

    /// The band of `size` as the encoder takes it, its rows filled up to whole blocks; its gain
    /// map rows go to the format's gain map. Called for each band in turn, from the top.
    PixelBand band(QSize size, const SampleFormat &format) const;

private:
    struct Placement {
        qsizetype offset;
        qsizetype stride; ///< in bytes
    };
    std::vector<Placement> _planes;
    std::unique_ptr<uchar[]> _memory;
};

/// A decoded image's samples that go into a band: `part` of the image (in luma samples, its
/// corners on whole chroma samples) lies at `at` in the stored picture of `stored` samples, which
/// is turned by `turn`; the band starts at the turned picture's row `bandTop`.
struct Paste {
    const DecodedPlanes &image;
    QRect part;
    QPoint at;
    QSize stored;
    Turn turn;
    int bandTop;
};

/// Copies the samples of `paste` into `band`, turned as the picture is, converted as `format`
/// says. Throws ConversionError when the image isn't laid out as `format` says.
void pasteTurned(const Paste &paste, const BandBuffer &band, const SampleFormat &format);
