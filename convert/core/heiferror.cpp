#include "core/heiferror.h"

ConversionError heifDecodingError(const QString &reason) {
    return ConversionError(u"Cannot decode the HEIF image: "_qs + reason);
}

void checkHeif(const heif_error &error) {
    if (error.code != heif_error_Ok)
        throw heifDecodingError(QString::fromUtf8(error.message).trimmed());
}
