#pragma once

#include "batch/photoconverter.h"

/// Converts each photo with convertPhoto() in the calling thread, where the program uses its
/// helper process: for tests that want real JPEGs without a helper.
class InProcessConverter : public PhotoConverter {
public:
    QString convert(const QString &inputPath, const ConversionOptions &options) override;
};
