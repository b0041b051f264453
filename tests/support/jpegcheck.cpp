#include "jpegcheck.h"

#include "core/decodedimage.h"
#include "jpeg/jpegencoder.h"

#include <QBuffer>
#include <QFile>

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE and size_t first
#include <vector>

#include <jpeglib.h>

namespace {

struct StrictErrors {
    jpeg_error_mgr base; // first, so that libjpeg's pointer to it leads back here
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void leave(j_common_ptr object) {
    auto *errors = reinterpret_cast<StrictErrors *>(object->err);
    errors->base.format_message(object, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings (level -1) fail the decode; traces pass.
void onMessage(j_common_ptr object, int level) {
    if (level < 0)
        leave(object);
}

} // namespace

QString jpegDecodeFailure(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    const QByteArray content = file.readAll();
    jpeg_decompress_struct cinfo{};
    StrictErrors errors;
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = leave;
    errors.base.emit_message = onMessage;
    std::vector<JSAMPLE> row;
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return QString::fromLocal8Bit(errors.message);
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(content.constData()),
                 static_cast<unsigned long>(content.size()));
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    row.resize(size_t(cinfo.output_width) * size_t(cinfo.output_components));
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[] = {row.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return {};
}

QByteArray jpegBytesOf(const DecodedImage &image) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    encodeJpeg(image, 90, buffer);
    return buffer.data();
}
