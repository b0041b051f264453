#include "cmykjpeg.h"

#include "testpattern.h"

#include <QImage>

#include <algorithm>
#include <cstdio> // jpeglib.h needs FILE and size_t first
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace {

[[noreturn]] void stop(j_common_ptr object) {
    char message[JMSG_LENGTH_MAX];
    object->err->format_message(object, message);
    qFatal("makeCmykJpeg: %s", message);
}

// The inks that show `rgb`, four a pixel, with as much black as can be.
std::vector<JSAMPLE> inksOf(const uchar *rgb, int width, bool inverted) {
    std::vector<JSAMPLE> inks(size_t(width) * 4);
    for (int x = 0; x < width; ++x) {
        const int brightest = std::max({rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]});
        const int black = 255 - brightest;
        for (int c = 0; c < 3; ++c) {
            const int ink = brightest == 0 ? 0 : (brightest - rgb[3 * x + c]) * 255 / brightest;
            inks[size_t(4 * x + c)] = JSAMPLE(inverted ? 255 - ink : ink);
        }
        inks[size_t(4 * x + 3)] = JSAMPLE(inverted ? 255 - black : black);
    }
    return inks;
}

} // namespace

QByteArray makeCmykJpeg(QSize size, CmykJpeg kind) {
    const QImage pattern = testPattern(size);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    errors.error_exit = stop;
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long bufferSize = 0;
    jpeg_mem_dest(&cinfo, &buffer, &bufferSize);
    cinfo.image_width = JDIMENSION(size.width());
    cinfo.image_height = JDIMENSION(size.height());
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, kind == CmykJpeg::AdobeYcckInverted ? JCS_YCCK : JCS_CMYK);
    cinfo.write_Adobe_marker = kind == CmykJpeg::Plain ? FALSE : TRUE;
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    for (int y = 0; y < size.height(); ++y) {
        std::vector<JSAMPLE> row =
            inksOf(pattern.constScanLine(y), size.width(), kind != CmykJpeg::Plain);
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray jpeg(reinterpret_cast<const char *>(buffer), qsizetype(bufferSize));
    std::free(buffer);
    return jpeg;
}
