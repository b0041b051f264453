#include "conversionfailure.h"

#ifdef Q_OS_WIN
#include <winerror.h>
#endif

std::optional<QString> conversionFailure(const QString &input,
                                         const OutputFileMaker &makeOutputFile) {
    try {
        convertPhoto(input, {90}, makeOutputFile);
    } catch (const ConversionError &error) {
        return error.message();
    }
    return {};
}

QString missingFileReason() {
#ifdef Q_OS_WIN
    return qt_error_string(ERROR_FILE_NOT_FOUND);
#else
    return u"No such file or directory"_qs;
#endif
}
