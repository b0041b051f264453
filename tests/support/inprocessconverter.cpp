#include "inprocessconverter.h"

#include "photoconversion.h"

QString InProcessConverter::convert(const QString &inputPath, int quality) {
    return convertPhoto(inputPath, quality);
}
