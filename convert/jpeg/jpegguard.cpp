#include "jpeg/jpegguard.h"

#include "core/conversionerror.h"

#include <jerror.h>

namespace {

[[noreturn]] void leaveLibjpeg(j_common_ptr object) {
    auto *errors = reinterpret_cast<JpegErrorManager *>(object->err);
    errors->base.format_message(object, errors->message);
    std::longjmp(errors->jump, 1);
}

void onLibjpegMessage(j_common_ptr object, int level) {
    // Data that ends early, at the file's end or at a marker ("premature end of data segment"),
    // would come out partly grey; other damage warnings pass, as in viewers, and nothing is
    // printed.
    const int code = object->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) {
        auto *errors = reinterpret_cast<JpegErrorManager *>(object->err);
        qstrncpy(errors->message, "the file is damaged: its image data ends early.",
                 sizeof errors->message);
        std::longjmp(errors->jump, 1);
    }
}

} // namespace

JpegErrorManager::JpegErrorManager() {
    jpeg_std_error(&base);
    base.error_exit = leaveLibjpeg;
    base.emit_message = onLibjpegMessage;
}

void runJpegSteps(JpegErrorManager &errors, const QString &context,
                  const std::function<void()> &steps) {
    if (setjmp(errors.jump) == 0) {
        steps();
        return;
    }
    throw ConversionError(context + QString::fromLocal8Bit(errors.message));
}
