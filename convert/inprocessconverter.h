#pragma once

#include "photoconverter.h"

/// Converts each photo with convertPhoto(), in the calling thread, and gives the JPEG the photo's
/// dates.
class InProcessConverter : public PhotoConverter {
public:
    QString convert(const QString &inputPath, int quality) override;
};
