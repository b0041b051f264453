#pragma once

#include "photoconverter.h"

/// Converts each photo with convertPhoto(), in the calling thread.
class InProcessConverter : public PhotoConverter {
public:
    QString convert(const QString &inputPath, int quality) override;
};
