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

QString SteppedConverter::convert(const QString &inputPath, int quality) {
    if (!opened)
        permits.acquire();
    return inner.convert(inputPath, quality);
}

void SteppedConverter::endBatch() noexcept {
    inner.endBatch();
}
