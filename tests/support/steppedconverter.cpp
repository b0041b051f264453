#include "steppedconverter.h"

SteppedConverter::SteppedConverter(PhotoConverter &inner)
    : inner(inner) {}

void SteppedConverter::allow(int photos) {
    permits.release(photos);
}

void SteppedConverter::open() {
    opened = true;
    // Wakes a photo that is waiting already.
    permits.release();
}

void SteppedConverter::beginBatch() {
    inner.beginBatch();
}

QString SteppedConverter::convert(const QString &inputPath, const ConversionOptions &options) {
    if (!opened)
        permits.acquire();
    return inner.convert(inputPath, options);
}

void SteppedConverter::endBatch() noexcept {
    inner.endBatch();
}

void SteppedConverter::cancel() noexcept {
    inner.cancel();
}
