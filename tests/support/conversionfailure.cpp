#include "conversionfailure.h"

std::optional<QString> conversionFailure(const QString &input,
                                         const OutputFileMaker &makeOutputFile) {
    try {
        convertPhoto(input, {90}, makeOutputFile);
    } catch (const ConversionError &error) {
        return error.message();
    }
    return {};
}
