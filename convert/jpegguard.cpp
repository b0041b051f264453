#include "jpegguard.h"

#include "photoconversion.h"

#include <jerror.h>

namespace {

[[noreturn]] void leaveLibjpeg(j_common_ptr object) {
    auto *errors = reinterpret_cast<JpegErrorManager *>(object->err);
    errors->base.format_message(object, errors->message);
    std::longjmp(errors->jump, 1);
}

void onLibjpegMessage(j_common_ptr object, int level) {
    // A file that ends early would come out partly grey; other damage warnings pass, as in
    // viewers, and nothing is printed.
    if (level < 0 && object->err->msg_code == JWRN_JPEG_EOF)
        leaveLibjpeg(object);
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
