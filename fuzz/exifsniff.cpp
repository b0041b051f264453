// The program's own handling of untrusted bytes: the HEIF Exif item -> APP1 payload step, the
// orientation reset, and the content sniffing that picks a decoder. Besides crashes and
// sanitizer reports, the results are checked against what each function promises.

#include "fuzzcheck.h"
#include "heif/heifdecoder.h"
#include "jpeg/exif.h"
#include "jpeg/jpegdecoder.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QtEndian>

#include <cstdint>

namespace {

void checkPayloadFromItem(QByteArrayView item) {
    const QByteArray payload = exifPayloadFromHeifItem(item);
    if (payload.isEmpty())
        return;
    const qint64 tiffStart = 4 + qint64(qFromBigEndian<quint32>(item.data()));
    fuzzCheck(payload.startsWith(exifHeader), "payload starts with the Exif header");
    fuzzCheck(QByteArrayView(payload).sliced(exifHeader.size()) == item.sliced(tiffStart),
              "payload carries the item's bytes from the TIFF header on");
}

// The reset changes nothing but one SHORT, which then reads 1, and a second reset changes nothing.
void checkOrientationReset(const QByteArray &payload) {
    QByteArray reset = payload;
    resetExifOrientation(reset);
    fuzzCheck(reset.size() == payload.size(), "reset keeps the size");
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < payload.size(); ++i) {
        if (reset[i] != payload[i]) {
            last = i;
            if (first < 0)
                first = i;
        }
    }
    if (first >= 0) {
        fuzzCheck(last - first <= 1, "reset changes at most two adjacent bytes");
        fuzzCheck(payload.startsWith(exifHeader), "reset only touches EXIF payloads");
    }
    QByteArray again = reset;
    resetExifOrientation(again);
    fuzzCheck(again == reset, "a second reset changes nothing");
}

void sniff(QByteArrayView content) {
    isHeifContent(content);
    isJpegContent(content);
    QBuffer buffer;
    buffer.setData(content.toByteArray());
    buffer.open(QIODevice::ReadOnly);
    QImageReader::imageFormat(&buffer);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    // Qt's image readers are plugins that need an application object to be found.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArrayView input(data, qsizetype(size));
    sniff(input);
    checkPayloadFromItem(input);
    checkOrientationReset(exifPayloadFromHeifItem(input));
    // The same bytes as a payload's TIFF data, so that the TIFF reader sees them from the first.
    checkOrientationReset(exifHeader.toByteArray() + input.toByteArray());
    return 0;
}
