#include "core/conversionerror.h"

ConversionError::ConversionError(const QString &message)
    : std::runtime_error(message.toStdString()) {}

QString ConversionError::message() const {
    return QString::fromStdString(what());
}

QString notEnoughMemoryMessage() {
    return u"Not enough memory to convert this photo."_qs;
}
