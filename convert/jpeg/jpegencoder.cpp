#include "jpeg/jpegencoder.h"

#include "jpeg/exif.h"
#include "jpeg/jpegguard.h"

#include <QIODevice>

#include <algorithm>
#include <array>

#include <jerror.h>

namespace {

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
};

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
    JpegCompressor compressor(output);
    jpeg_compress_struct &cinfo = compressor.cinfo;
    const QSize size = image.size();
    const auto steps = [&] {
        jpeg_create_compress(&cinfo);
        cinfo.dest = &compressor.destination.base;
        cinfo.image_width = JDIMENSION(size.width());
        cinfo.image_height = JDIMENSION(size.height());
        const auto *bands = std::get_if<PixelBands>(&image.pixels);
        const bool rgb = bands ? !bands->ycbcr : std::holds_alternative<RgbPixels>(image.pixels);
        cinfo.input_components = 3;
        cinfo.in_color_space = rgb ? JCS_RGB : JCS_YCbCr;
        jpeg_set_defaults(&cinfo);
        // The YCbCr layouts are handed over as they are: libjpeg's defaults for YCbCr sample the
        // chroma 4:2:0, as their planes are.
        cinfo.raw_data_in = !rgb;
        jpeg_set_quality(&cinfo, quality, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        if (!image.exif.isEmpty()) {
            jpeg_write_marker(&cinfo, JPEG_APP0 + 1,
                              reinterpret_cast<const JOCTET *>(image.exif.constData()),
                              unsigned(image.exif.size()));
        }
        if (!image.iccProfile.isEmpty()) {
            jpeg_write_icc_profile(&cinfo,
                                   reinterpret_cast<const JOCTET *>(image.iccProfile.constData()),
                                   unsigned(image.iccProfile.size()));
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
}
