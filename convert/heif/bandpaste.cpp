#include "heif/bandpaste.h"

#include "colour/hdrtosdr.h"
#include "core/heiferror.h"

#include <algorithm>
#include <cstring>

namespace {

// The gain map samples of HDR bands, one for each pixel, after the format's planes.
constexpr BandPlane gainMapPlane{{1, 1}, 1};

int divideUp(int value, int divisor) {
    return (value + divisor - 1) / divisor;
}

// Where the samples of one plane of a paste go in the band: the part of the image's plane to
// copy, the band's sample its first one goes to, and how far the next one in its row and in its
// column lie from it there, all in samples.
struct PlanePlacement {
    QRect source;
    qsizetype origin;
    qsizetype nextInRow;
    qsizetype nextInColumn;
};

PlanePlacement placeInBand(const Paste &paste, const BandBuffer &band, size_t index,
                           const BandPlane &plane) {
    const QSize scale = plane.scale; // the same turned
    const QSize planeSize(divideUp(paste.stored.width(), scale.width()),
                          divideUp(paste.stored.height(), scale.height()));
    const QPoint at(paste.at.x() / scale.width(), paste.at.y() / scale.height());
    const QSize size(
        std::min(divideUp(paste.part.width(), scale.width()), planeSize.width() - at.x()),
        std::min(divideUp(paste.part.height(), scale.height()), planeSize.height() - at.y()));
    const QPoint first(paste.part.x() / scale.width(), paste.part.y() / scale.height());
    const qsizetype stride = band.stride(index) / plane.sampleBytes;
    const auto offset = [stride](QPoint step) {
        return step.y() * stride + step.x();
    };
    const QPoint origin =
        paste.turn.place(at, planeSize) - QPoint(0, paste.bandTop / scale.height());
    return {QRect(first, size), offset(origin), offset(paste.turn.stepAcross()),
            offset(paste.turn.stepDown())};
}

// Throws when the image's layout isn't the format's, or its planes don't cover the part.
void checkLayout(const Paste &paste, const SampleFormat &format) {
    const DecodedPlanes &image = paste.image;
    const auto differs = [] {
        return heifDecodingError(u"the tiles of its grid differ."_qs);
    };
    if (image.colorspace != format.colorspace || image.chroma != format.chroma ||
        image.bits != format.bits) {
        throw differs();
    }
    for (size_t i = 0; i < format.planes.size(); ++i) {
        const QSize scale = format.sourceScale(i);
        const DecodedPlanes::Plane &plane = image.planes[i];
        if (!plane.bits || plane.size.width() < divideUp(paste.part.right() + 1, scale.width()) ||
            plane.size.height() < divideUp(paste.part.bottom() + 1, scale.height())) {
            throw differs();
        }
    }
}

// Copies `count` pixels of `bytes` bytes each, each `step` pixels after the one before there.
void copyPixels(const uint8_t *from, uchar *to, int count, qsizetype step, int bytes) {
    if (step == 1) {
        std::memcpy(to, from, size_t(count) * size_t(bytes));
        return;
    }
    for (int i = 0; i < count; ++i)
        std::memcpy(to + i * step * bytes, from + qsizetype(i) * bytes, size_t(bytes));
}

const uint16_t *deepRow(const DecodedPlanes::Plane &plane, int row, int first) {
    return reinterpret_cast<const uint16_t *>(plane.bits + qsizetype(row) * plane.stride) + first;
}

// One row of samples to fill in the band: `count` of them from the image's plane sample `from`
// on, the first at `to` in the band, each `step` samples after the one before there.
struct RowPaste {
    QPoint from;
    int count;
    qsizetype to; ///< in bytes from the start of the band's plane
    qsizetype step;
};

void pasteDeepLumaRow(const DecodedPlanes &image, const SampleFormat &format, const RowPaste &row,
                      const BandBuffer &band) {
    const QSize chroma = format.sourceScale(1);
    const int chromaRow = row.from.y() / chroma.height();
    const int chromaFirst = row.from.x() / chroma.width();
    format.deep->lumaRow(deepRow(image.planes[0], row.from.y(), row.from.x()),
                         deepRow(image.planes[1], chromaRow, chromaFirst),
                         deepRow(image.planes[2], chromaRow, chromaFirst), row.count,
                         band.plane(0) + row.to, row.step);
}

// Both chroma rows of the band at once, Cb and Cr, from the image's rows and columns this row
// covers.
void pasteDeepChromaRows(const DecodedPlanes &image, const SampleFormat &format,
                         const RowPaste &row, const BandBuffer &band) {
    const QSize chroma = format.sourceScale(1);
    const QSize chromaSize = image.planes[1].size;
    const int row0 = 2 * row.from.y() / chroma.height();
    const int row1 = std::min((2 * row.from.y() + 1) / chroma.height(), chromaSize.height() - 1);
    const int from = 2 * row.from.x() / chroma.width();
    format.deep->chromaRow(
        deepRow(image.planes[1], row0, from), deepRow(image.planes[2], row0, from),
        deepRow(image.planes[1], row1, from), deepRow(image.planes[2], row1, from), row.count,
        chromaSize.width() - from, band.plane(1) + row.to, band.plane(2) + row.to, row.step);
}

// HDR pixels turned into SDR RGB, and their gain map samples where the format gathers them,
// which lie in their plane as the pixels lie in theirs.
void pasteHdr(const Paste &paste, const BandBuffer &band, const SampleFormat &format) {
    constexpr int rgbBytes = 3;
    const PlanePlacement rgb = placeInBand(paste, band, 0, format.planes[0]);
    SdrDestination to{band.plane(0) + rgb.origin * rgbBytes, rgb.nextInRow,
                      rgb.nextInColumn * rgbBytes};
    if (format.gainMap) {
        const size_t index = format.planes.size();
        const PlanePlacement gain = placeInBand(paste, band, index, gainMapPlane);
        Q_ASSERT(gain.nextInRow == rgb.nextInRow);
        to.gain = band.plane(index) + gain.origin;
        to.gainRowStep = gain.nextInColumn;
    }
    format.hdr->convertPart(paste.image, rgb.source, to);
}

void pasteSampleRow(const DecodedPlanes &image, const SampleFormat &format, size_t index,
                    const RowPaste &row, const BandBuffer &band) {
    const int bytes = format.planes[index].sampleBytes;
    const DecodedPlanes::Plane &plane = image.planes[index];
    const uint8_t *from =
        plane.bits + qsizetype(row.from.y()) * plane.stride + qsizetype(row.from.x()) * bytes;
    uchar *to = band.plane(index) + row.to;
    if (format.bytes == JpegYCbCr::StretchedToFullRange)
        stretchToFullRange(from, to, row.count, row.step, index == 0);
    else
        copyPixels(from, to, row.count, row.step, bytes);
}

} // namespace

SampleFormat SampleFormat::rgb() {
    return {JpegYCbCr::No, {}, {}, {{{1, 1}, 3}}};
}

std::optional<SampleFormat> SampleFormat::ycbcrOf(const DecodedPlanes &image) {
    SampleFormat format{jpegYCbCrOf(image), YCbCrToJpeg::of(image), {}, {}};
    if (format.bytes == JpegYCbCr::No && !format.deep)
        return std::nullopt;
    format.planes = {{{1, 1}, 1}, {{2, 2}, 1}, {{2, 2}, 1}};
    format.takeLayoutOf(image);
    return format;
}

std::optional<SampleFormat> SampleFormat::hdrOf(const DecodedPlanes &image,
                                                std::shared_ptr<const HdrToSdr> hdr,
                                                std::shared_ptr<GainMapSource> gainMap) {
    if (!HdrToSdr::reads(image))
        return std::nullopt;
    SampleFormat format{JpegYCbCr::No, {}, std::move(hdr), {{{1, 1}, 3}}, std::move(gainMap)};
    format.takeLayoutOf(image);
    return format;
}

QSize SampleFormat::sourceScale(size_t index) const {
    return deep && index > 0 ? deep->chromaScale() : planes[index].scale;
}

heif_colorspace SampleFormat::decodingColorspace() const {
    return colorspace == heif_colorspace_RGB ? colorspace : heif_colorspace_undefined;
}

heif_chroma SampleFormat::decodingChroma() const {
    return colorspace == heif_colorspace_RGB ? chroma : heif_chroma_undefined;
}

void SampleFormat::takeLayoutOf(const DecodedPlanes &image) {
    colorspace = image.colorspace;
    chroma = image.chroma;
    bits = image.bits;
}

BandBuffer::BandBuffer(int pictureWidth, int bandHeight, const SampleFormat &format) {
    std::vector<BandPlane> planes = format.planes;
    if (format.gainMap)
        planes.push_back(gainMapPlane);
    qsizetype size = 0;
    for (const BandPlane &plane : planes) {
        const QSize scale = plane.scale; // the same turned
        const qsizetype stride =
            qsizetype(widthInBlocks(pictureWidth, true) / scale.width()) * plane.sampleBytes;
        _planes.push_back({size, stride});
        size += stride * (bandHeight / scale.height());
    }
    _memory = std::make_unique_for_overwrite<uchar[]>(size_t(size));
}

PixelBand BandBuffer::band(QSize size, const SampleFormat &format) const {
    if (format.gainMap) {
        const size_t index = format.planes.size();
        format.gainMap->addRows(plane(index), stride(index), size.height());
    }
    if (!format.ycbcr())
        return RgbPixels(plane(0), size.width(), size.height(), stride(0), QImage::Format_RGB888);
    YCbCrPlanes planes{size, {}, {}};
    for (size_t i = 0; i < planes.planes.size(); ++i) {
        const QSize scale = format.planes[i].scale;
        planes.planes[i] = {plane(i), stride(i)};
        fillRowsToBlocks(plane(i), stride(i), divideUp(size.width(), scale.width()),
                         divideUp(size.height(), scale.height()), i == 0);
    }
    return planes;
}

void pasteTurned(const Paste &paste, const BandBuffer &band, const SampleFormat &format) {
    checkLayout(paste, format);
    if (format.hdr) {
        pasteHdr(paste, band, format);
        return;
    }
    for (size_t i = 0; i < format.planes.size(); ++i) {
        // Deep chroma is converted in pairs, Cr with Cb.
        if (format.deep && i == 2)
            continue;
        const int bytes = format.planes[i].sampleBytes;
        const PlanePlacement placed = placeInBand(paste, band, i, format.planes[i]);
        for (int y = 0; y < placed.source.height(); ++y) {
            const RowPaste row{placed.source.topLeft() + QPoint(0, y), placed.source.width(),
                               (placed.origin + y * placed.nextInColumn) * bytes, placed.nextInRow};
            if (format.deep && i == 0)
                pasteDeepLumaRow(paste.image, format, row, band);
            else if (format.deep)
                pasteDeepChromaRows(paste.image, format, row, band);
            else
                pasteSampleRow(paste.image, format, i, row, band);
        }
    }
}
