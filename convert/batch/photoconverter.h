#pragma once

#include "core/conversionoptions.h"

#include <QString>

/// Turns photos into JPEGs for a batch. The batch runner calls it on its worker thread:
/// beginBatch(), then convert() for each photo in turn, then endBatch() when beginBatch()
/// succeeded.
class PhotoConverter {
public:
    virtual ~PhotoConverter() = default;

    /// Gets ready for a batch (a converter that works through a helper starts it here). What it
    /// throws fails every photo of the batch with its message.
    virtual void beginBatch() {}

    /// Converts the photo at `inputPath` into a JPEG beside it as `options` say and returns the
    /// path written, in native form. Throws ConversionError with a message for the user;
    /// anything else it throws fails the photo too.
    virtual QString convert(const QString &inputPath, const ConversionOptions &options) = 0;

    /// Ends the batch that beginBatch() prepared, after its last photo or after a stop.
    virtual void endBatch() noexcept {}

    /// Fails the photo in progress as soon as it can, and every later one until the next
    /// beginBatch(); for a program that is closing and can't wait for a hung decoder. Called from
    /// any thread. A converter that can't interrupt a photo does nothing.
    virtual void cancel() noexcept {}
};
