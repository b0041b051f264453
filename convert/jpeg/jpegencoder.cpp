#include "jpeg/jpegencoder.h"

#include "colour/gainmap.h"
#include "jpeg/exif.h"
#include "jpeg/jpegguard.h"
#include "jpeg/ultrahdr.h"

#include <QBuffer>
#include <QIODevice>

#include <algorithm>
#include <array>
#include <functional>
#include <future>

#include <jerror.h>

namespace {

// The gain map of an Ultra HDR JPEG needs less: its samples are smooth, and a step of one is a
// fraction of a percent of light. It is never of a higher quality than the picture.
constexpr int maxGainMapQuality = 85;

// libjpeg's output goes to a QIODevice one full buffer at a time.
struct DeviceDestination {
    jpeg_destination_mgr base; // first, so that libjpeg's pointer to it leads back here
    QIODevice &device;
    QByteArray buffer{1 << 16, Qt::Uninitialized};
    QString failure; ///< why the device didn't take a chunk

    explicit DeviceDestination(QIODevice &output)
        : device(output) {
        base.init_destination = start;
        base.empty_output_buffer = writeFull;
        base.term_destination = writeRest;
    }

    static DeviceDestination &of(j_compress_ptr cinfo) {
        return *reinterpret_cast<DeviceDestination *>(cinfo->dest);
    }

    static void start(j_compress_ptr cinfo) {
        QByteArray &buffer = of(cinfo).buffer;
        cinfo->dest->next_output_byte = reinterpret_cast<JOCTET *>(buffer.data());
        cinfo->dest->free_in_buffer = size_t(buffer.size());
    }

    static void write(j_compress_ptr cinfo, qsizetype size) {
        DeviceDestination &destination = of(cinfo);
        destination.failure =
            writeWhole(destination.device, QByteArrayView(destination.buffer).first(size));
        if (!destination.failure.isEmpty())
            ERREXIT(cinfo, JERR_FILE_WRITE);
    }

    // libjpeg leaves free_in_buffer as it was when it calls this: the whole buffer is full.
    static boolean writeFull(j_compress_ptr cinfo) {
        write(cinfo, of(cinfo).buffer.size());
        start(cinfo);
        return TRUE;
    }

    static void writeRest(j_compress_ptr cinfo) {
        write(cinfo, of(cinfo).buffer.size() - qsizetype(cinfo->dest->free_in_buffer));
    }
};

class JpegCompressor {
public:
    explicit JpegCompressor(QIODevice &output)
        : destination(output) {
        cinfo.err = &errors.base;
    }
    ~JpegCompressor() { jpeg_destroy_compress(&cinfo); }
    JpegCompressor(const JpegCompressor &) = delete;
    JpegCompressor &operator=(const JpegCompressor &) = delete;

    JpegErrorManager errors;
    jpeg_compress_struct cinfo{};
    DeviceDestination destination;

    // Where the next marker's payload will start in the output: libjpeg writes markers into its
    // buffer at once, so what the device has and what the buffer holds add up to it.
    qint64 nextPayloadPos() const {
        constexpr qint64 markerAndLength = 4;
        return destination.device.pos() + destination.buffer.size() -
               qint64(cinfo.dest->free_in_buffer) + markerAndLength;
    }
};

// Steps of libjpeg: sets `cinfo` up for a picture of `size` with `components` in `colours` at
// `quality`, with Huffman tables of its own when `optimized`, otherwise as libjpeg's defaults
// say, and starts it.
void startCompressing(JpegCompressor &compressor, QSize size, int components, J_COLOR_SPACE colours,
                      bool rawData, int quality, bool optimized = false) {
    jpeg_compress_struct &cinfo = compressor.cinfo;
    jpeg_create_compress(&cinfo);
    cinfo.dest = &compressor.destination.base;
    cinfo.image_width = JDIMENSION(size.width());
    cinfo.image_height = JDIMENSION(size.height());
    cinfo.input_components = components;
    cinfo.in_color_space = colours;
    jpeg_set_defaults(&cinfo);
    // The YCbCr layouts are handed over as they are: libjpeg's defaults for YCbCr sample the
    // chroma 4:2:0, as their planes are.
    cinfo.raw_data_in = rawData;
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.optimize_coding = optimized;
    jpeg_start_compress(&cinfo, TRUE);
}

void writeMarker(jpeg_compress_struct &cinfo, int marker, const QByteArray &payload) {
    jpeg_write_marker(&cinfo, marker, reinterpret_cast<const JOCTET *>(payload.constData()),
                      unsigned(payload.size()));
}

// The gain map as a grayscale JPEG of its own, which follows the primary in the file. Huffman
// tables of its own cut what the flat parts of a map take to a third: a photo without
// highlights has a map of zeros.
QByteArray encodeGainMap(const GainMap &map, int quality) {
    QBuffer jpeg;
    jpeg.open(QIODevice::WriteOnly);
    JpegCompressor compressor(jpeg);
    jpeg_compress_struct &cinfo = compressor.cinfo;
    runJpegSteps(compressor.errors, u"Cannot encode the gain map: "_qs, [&] {
        startCompressing(compressor, map.size, 1, JCS_GRAYSCALE, false,
                         std::min(quality, maxGainMapQuality), true);
        while (cinfo.next_scanline < cinfo.image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(map.samples.data()) +
                           size_t(cinfo.next_scanline) * size_t(map.size.width());
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
    });
    return jpeg.data();
}

struct EncodedGainMap {
    QByteArray jpeg;
    GainMapMetadata metadata;
};

EncodedGainMap encoded(GainMapSource &gainMap, int quality) {
    const GainMap map = gainMap.finish();
    return {encodeGainMap(map, quality), map.metadata};
}

// Makes the primary that `output` holds as `layout` says an Ultra HDR JPEG with `gainMap`.
void completeWith(const EncodedGainMap &gainMap, QIODevice &output,
                  const UltraHdrPrimaryLayout &layout) {
    const QString failure = completeUltraHdr(output, layout, gainMap.jpeg, gainMap.metadata);
    if (!failure.isEmpty())
        throw JpegWriteError(failure);
}

// Writes the rows of `band`, which starts at the picture's next row.
void writeRows(jpeg_compress_struct &cinfo, const RgbPixels &band) {
    for (int y = 0; y < band.height(); ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(band.constScanLine(y));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
}

// Writes the rows of `band`, which starts at the picture's next row, one row of blocks a call,
// read in place: 16 luma rows and 8 rows of each chroma plane. Rows below the band's last repeat
// it, as libjpeg's own edge handling does; only the picture's last band has such rows.
void writeRows(jpeg_compress_struct &cinfo, const YCbCrPlanes &band) {
    constexpr int maxRows = YCbCrPlanes::lumaBlock;
    std::array<std::array<JSAMPROW, maxRows>, 3> rows{};
    std::array<JSAMPARRAY, 3> components{rows[0].data(), rows[1].data(), rows[2].data()};
    const int blockRows = cinfo.max_v_samp_factor * DCTSIZE;
    const int height = band.lumaSize.height();
    for (int top = 0; top < height; top += blockRows) {
        for (size_t c = 0; c < rows.size(); ++c) {
            const int factor = cinfo.comp_info[c].v_samp_factor;
            const int lastRow =
                (height * factor + cinfo.max_v_samp_factor - 1) / cinfo.max_v_samp_factor - 1;
            const int firstRow = top * factor / cinfo.max_v_samp_factor;
            const YCbCrPlanes::Plane &plane = band.planes[c];
            for (int r = 0; r < factor * DCTSIZE; ++r) {
                const qsizetype y = std::min(firstRow + r, lastRow);
                rows[c][size_t(r)] = const_cast<JSAMPROW>(plane.bits + y * plane.stride);
            }
        }
        jpeg_write_raw_data(&cinfo, components.data(), JDIMENSION(blockRows));
    }
}

void writeRows(jpeg_compress_struct &cinfo, const PixelBands &bands) {
    while (cinfo.next_scanline < cinfo.image_height) {
        std::visit([&](const auto &band) { writeRows(cinfo, band); }, bands.source->nextBand());
    }
}

} // namespace

QString writeWhole(QIODevice &output, QByteArrayView bytes) {
    const qint64 written = output.write(bytes.data(), bytes.size());
    if (written == bytes.size())
        return {};
    // A short write sets no error of its own.
    return written < 0 ? output.errorString()
                       : u"only %1 of %2 bytes were written"_qs.arg(written).arg(bytes.size());
}

void encodeJpeg(const DecodedImage &image, int quality, QIODevice &output) {
    if (image.exif.size() > maxSegmentPayloadSize) {
        throw ConversionError(
            u"The EXIF block has %1 bytes, more than one JPEG segment holds (%2)."_qs
                .arg(image.exif.size())
                .arg(maxSegmentPayloadSize));
    }
    // libjpeg would write more segments than their one-byte count can number.
    if (image.iccProfile.size() > maxIccProfileSize) {
        throw ConversionError(u"The colour profile has %1 bytes, more than a JPEG holds (%2)."_qs
                                  .arg(image.iccProfile.size())
                                  .arg(maxIccProfileSize));
    }
    // An Ultra HDR JPEG's primary holds segments of a fixed size whose numbers are only known
    // once the gain map follows it: made here, as libjpeg's steps may create nothing.
    const bool ultraHdr = bool(image.gainMap);
    const QByteArray xmp = ultraHdr ? primaryXmpPayload(0) : QByteArray();
    const QByteArray isoVersion = ultraHdr ? isoVersionPayload() : QByteArray();
    const QByteArray mpf = ultraHdr ? mpfPayload(0, 0, 0) : QByteArray();
    UltraHdrPrimaryLayout layout{output.pos()};
    // A gain map that is whole already is encoded on another core meanwhile.
    std::future<EncodedGainMap> early;
    if (ultraHdr && image.gainMap->isWhole()) {
        early = std::async(std::launch::async, encoded, std::ref(*image.gainMap), quality);
    }
    JpegCompressor compressor(output);
    jpeg_compress_struct &cinfo = compressor.cinfo;
    const auto steps = [&] {
        const auto *bands = std::get_if<PixelBands>(&image.pixels);
        const bool rgb = bands ? !bands->ycbcr : std::holds_alternative<RgbPixels>(image.pixels);
        startCompressing(compressor, image.size(), 3, rgb ? JCS_RGB : JCS_YCbCr, !rgb, quality);
        if (!image.exif.isEmpty())
            writeMarker(cinfo, JPEG_APP0 + 1, image.exif);
        if (ultraHdr) {
            layout.xmpPayload = compressor.nextPayloadPos();
            writeMarker(cinfo, JPEG_APP0 + 1, xmp);
        }
        if (!image.iccProfile.isEmpty()) {
            jpeg_write_icc_profile(&cinfo,
                                   reinterpret_cast<const JOCTET *>(image.iccProfile.constData()),
                                   unsigned(image.iccProfile.size()));
        }
        if (ultraHdr) {
            writeMarker(cinfo, JPEG_APP0 + 2, isoVersion);
            layout.mpfPayload = compressor.nextPayloadPos();
            writeMarker(cinfo, JPEG_APP0 + 2, mpf);
        }
        std::visit([&](const auto &pixels) { writeRows(cinfo, pixels); }, image.pixels);
        jpeg_finish_compress(&cinfo);
    };
    try {
        runJpegSteps(compressor.errors, u"Cannot encode the JPEG: "_qs, steps);
    } catch (const ConversionError &) {
        if (!compressor.destination.failure.isEmpty())
            throw JpegWriteError(compressor.destination.failure);
        throw;
    }
    if (ultraHdr)
        completeWith(early.valid() ? early.get() : encoded(*image.gainMap, quality), output,
                     layout);
}
