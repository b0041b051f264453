#include "jpegencoder.h"

#include "exif.h"
#include "jpegguard.h"
#include "photoconversion.h"

#include <utility>

namespace {

// libjpeg's output goes into a QByteArray that doubles when full. (jpeg_mem_dest's buffer
// can't be freed safely after an error.)
struct ByteArrayDestination {
    jpeg_destination_mgr base; // first, so that libjpeg's pointer to it leads back here
    QByteArray bytes;

    ByteArrayDestination() {
        base.init_destination = start;
        base.empty_output_buffer = grow;
        base.term_destination = finish;
    }

    static ByteArrayDestination &of(j_compress_ptr cinfo) {
        return *reinterpret_cast<ByteArrayDestination *>(cinfo->dest);
    }

    static void continueAt(j_compress_ptr cinfo, qsizetype written) {
        QByteArray &bytes = of(cinfo).bytes;
        cinfo->dest->next_output_byte = reinterpret_cast<JOCTET *>(bytes.data()) + written;
        cinfo->dest->free_in_buffer = size_t(bytes.size() - written);
    }

    static void start(j_compress_ptr cinfo) {
        of(cinfo).bytes.resize(1 << 16);
        continueAt(cinfo, 0);
    }

    static boolean grow(j_compress_ptr cinfo) {
        QByteArray &bytes = of(cinfo).bytes;
        const qsizetype full = bytes.size();
        bytes.resize(2 * full);
        continueAt(cinfo, full);
        return TRUE;
    }

    static void finish(j_compress_ptr cinfo) {
        QByteArray &bytes = of(cinfo).bytes;
        bytes.resize(bytes.size() - qsizetype(cinfo->dest->free_in_buffer));
    }
};

class JpegCompressor {
public:
    JpegCompressor() { cinfo.err = &errors.base; }
    ~JpegCompressor() { jpeg_destroy_compress(&cinfo); }
    JpegCompressor(const JpegCompressor &) = delete;
    JpegCompressor &operator=(const JpegCompressor &) = delete;

    JpegErrorManager errors;
    jpeg_compress_struct cinfo{};
    ByteArrayDestination destination;
};

void setInput(jpeg_compress_struct &cinfo, const RgbPixels &) {
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
}

void writePixels(jpeg_compress_struct &cinfo, const RgbPixels &rgb) {
    const uchar *bits = rgb.constBits();
    const qsizetype stride = rgb.bytesPerLine();
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(bits + qsizetype(cinfo.next_scanline) * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
}

} // namespace

QByteArray encodeJpeg(const DecodedImage &image, int quality) {
    if (image.exif.size() > maxExifPayloadSize) {
        throw ConversionError(
            u"The EXIF block has %1 bytes, more than one JPEG segment holds (%2)."_qs
                .arg(image.exif.size())
                .arg(maxExifPayloadSize));
    }
    // libjpeg would write more segments than their one-byte count can number.
    if (image.iccProfile.size() > maxIccProfileSize) {
        throw ConversionError(u"The colour profile has %1 bytes, more than a JPEG holds (%2)."_qs
                                  .arg(image.iccProfile.size())
                                  .arg(maxIccProfileSize));
    }
    JpegCompressor compressor;
    jpeg_compress_struct &cinfo = compressor.cinfo;
    const QSize size = image.size();
    runJpegSteps(compressor.errors, u"Cannot encode the JPEG: "_qs, [&] {
        jpeg_create_compress(&cinfo);
        cinfo.dest = &compressor.destination.base;
        cinfo.image_width = JDIMENSION(size.width());
        cinfo.image_height = JDIMENSION(size.height());
        std::visit([&](const auto &pixels) { setInput(cinfo, pixels); }, image.pixels);
        jpeg_set_defaults(&cinfo);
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
        std::visit([&](const auto &pixels) { writePixels(cinfo, pixels); }, image.pixels);
        jpeg_finish_compress(&cinfo);
    });
    return std::move(compressor.destination.bytes);
}
