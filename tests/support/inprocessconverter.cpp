#include "inprocessconverter.h"

#include "photoconversion.h"

QString InProcessConverter::convert(const QString &inputPath, const ConversionOptions &options) {
    return convertPhoto(inputPath, options);
}
