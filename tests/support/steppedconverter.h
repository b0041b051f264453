#pragma once

#include "batch/photoconverter.h"

#include <QSemaphore>

#include <atomic>

/// Passes each photo on to another converter only when the test allows it, so that a test can
/// act while a photo is in progress. The test must call allow() or open() before it waits for
/// the batch to end.
class SteppedConverter : public PhotoConverter {
public:
    explicit SteppedConverter(PhotoConverter &inner);

    /// Lets `photos` more photos through.
    void allow(int photos = 1);
    /// Lets every photo through from now on.
    void open();

    void beginBatch() override;
    QString convert(const QString &inputPath, const ConversionOptions &options) override;
    void endBatch() noexcept override;
    void cancel() noexcept override;

private:
    PhotoConverter &inner;
    QSemaphore permits;
    std::atomic<bool> opened = false;
};
