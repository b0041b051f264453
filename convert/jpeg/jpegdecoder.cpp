#include "jpeg/jpegdecoder.h"

#include "colour/colorprofile.h"
#include "core/conversionerror.h"
#include "core/imagesizelimit.h"
#include "jpeg/exif.h"
#include "jpeg/jpegguard.h"

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace {

class JpegDecompressor {
public:
    JpegDecompressor() { cinfo.err = &errors.base; }
    ~JpegDecompressor() { jpeg_destroy_decompress(&cinfo); }
    JpegDecompressor(const JpegDecompressor &) = delete;
    JpegDecompressor &operator=(const JpegDecompressor &) = delete;

    JpegErrorManager errors;
    jpeg_decompress_struct cinfo{};
};

constexpr int app1 = JPEG_APP0 + 1;
constexpr int app2 = JPEG_APP0 + 2;

QByteArray exifPayloadOf(const jpeg_decompress_struct &cinfo) {
    for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker; marker = marker->next) {
        const QByteArrayView payload(marker->data, marker->data_length);
        if (marker->marker == app1 && payload.startsWith(exifHeader))
            return payload.toByteArray();
    }
    return {};
}

// A row of inks, four samples a pixel, as RGB the naive way: each ink takes its share of the
// light, black of all three. Adobe's JPEGs (those with its APP14 marker) store their inks
// inverted, as Photoshop writes them.
void inksToRgb(const JSAMPLE *inks, uchar *rgb, JDIMENSION width, bool inverted) {
    for (JDIMENSION x = 0; x < width; ++x) {
        const JSAMPLE *pixel = inks + 4 * x;
        const int lightAfterBlack = inverted ? pixel[3] : 255 - pixel[3];
        for (JDIMENSION c = 0; c < 3; ++c) {
            const int light = inverted ? pixel[c] : 255 - pixel[c];
            rgb[3 * x + c] = uchar((light * lightAfterBlack + 127) / 255);
        }
    }
}

} // namespace

bool isJpegContent(QByteArrayView content) {
    return content.startsWith("\xFF\xD8\xFF");
}

DecodedImage decodeJpeg(QByteArrayView content) {
    const QString context = u"Cannot decode the JPEG: "_qs;
    JpegDecompressor decompressor;
    jpeg_decompress_struct &cinfo = decompressor.cinfo;
    JOCTET *icc = nullptr;
    unsigned int iccSize = 0;
    std::unique_ptr<JOCTET, decltype(&std::free)> iccOwner(nullptr, std::free);
    runJpegSteps(decompressor.errors, context, [&] {
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(content.data()),
                     static_cast<unsigned long>(content.size()));
        jpeg_save_markers(&cinfo, app1, 0xFFFF);
        jpeg_save_markers(&cinfo, app2, 0xFFFF);
        jpeg_read_header(&cinfo, TRUE);
        jpeg_read_icc_profile(&cinfo, &icc, &iccSize);
        iccOwner.reset(icc);
    });
    // Before libjpeg allocates: a progressive image's coefficients take up to 6 bytes a pixel.
    checkImageSize(cinfo.image_width, cinfo.image_height);
    const bool inks = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    runJpegSteps(decompressor.errors, context, [&] {
        // libjpeg turns YCCK into CMYK, but neither into RGB.
        cinfo.out_color_space = inks ? JCS_CMYK : JCS_RGB;
        jpeg_start_decompress(&cinfo);
    });
    // Read now: finishing the decompression frees the saved markers.
    QByteArray exif = exifPayloadOf(cinfo);

    QImage rgb(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_RGB888);
    if (rgb.isNull()) {
        throw ConversionError(
            u"The image is too large to decode (%1 × %2 pixels)."_qs.arg(cinfo.output_width)
                .arg(cinfo.output_height));
    }
    uchar *bits = rgb.bits();
    const qsizetype stride = rgb.bytesPerLine();
    std::vector<JSAMPLE> inkRow(inks ? size_t(cinfo.output_width) * 4 : 0);
    runJpegSteps(decompressor.errors, context, [&] {
        while (cinfo.output_scanline < cinfo.output_height) {
            uchar *rgbRow = bits + qsizetype(cinfo.output_scanline) * stride;
            JSAMPROW row = inks ? inkRow.data() : rgbRow;
            jpeg_read_scanlines(&cinfo, &row, 1);
            if (inks)
                inksToRgb(inkRow.data(), rgbRow, cinfo.output_width, cinfo.saw_Adobe_marker);
        }
        jpeg_finish_decompress(&cinfo);
    });
    // A profile that viewers couldn't read (damaged, or not for RGB) is left out: a CMYK or grey
    // JPEG's profile describes what the decoder turns into RGB, and would mislead the viewers.
    QByteArray profile(reinterpret_cast<const char *>(icc), qsizetype(iccSize));
    if (!isUsableRgbProfile(profile))
        profile.clear();
    return {rgb, std::move(exif), std::move(profile)};
}
