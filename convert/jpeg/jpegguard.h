#pragma once

#include <QString>

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE and size_t first
#include <functional>

#include <jpeglib.h>

/// libjpeg's error manager, set up to leave libjpeg by longjmp with libjpeg's message kept.
struct JpegErrorManager {
    jpeg_error_mgr base; // first, so that libjpeg's pointer to it leads back here
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};

    JpegErrorManager();
};

/// Runs `steps`, libjpeg calls on an object that uses `errors`. A libjpeg error ends them and
/// becomes a ConversionError: `context` followed by libjpeg's message. libjpeg leaves by
/// longjmp, so `steps` must not create anything that needs a destructor.
void runJpegSteps(JpegErrorManager &errors, const QString &context,
                  const std::function<void()> &steps);
