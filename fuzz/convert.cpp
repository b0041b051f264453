// The whole conversion of one file's content, in memory: format detection, decoding through
// libheif (or libjpeg-turbo, or Qt), EXIF and colour profile handling, JPEG encoding. Every
// input must either give a complete JPEG or fail with a message a user can read.

#include "core/conversionerror.h"
#include "formats/photodecoder.h"
#include "fuzzcheck.h"
#include "jpeg/jpegencoder.h"

#include <QBuffer>
#include <QCoreApplication>

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    // Qt's image readers are plugins that need an application object to be found.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray content =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        QBuffer output;
        output.open(QIODevice::WriteOnly);
        encodeJpeg(decodePhoto(content), 90, output);
        const QByteArray &jpeg = output.data();
        fuzzCheck(jpeg.startsWith("\xFF\xD8") && jpeg.endsWith("\xFF\xD9"), "the JPEG is complete");
    } catch (const ConversionError &error) {
        const QString message = error.message();
        fuzzCheck(!message.trimmed().isEmpty(), "a failure has a message");
        fuzzCheck(!message.contains(u"Unknown error"_qs, Qt::CaseInsensitive),
                  "a failure says what went wrong");
        fuzzCheck(!message.trimmed().endsWith(u':'),
                  "a failure's message goes on after its context");
    }
    return 0;
}
