#include "photodecoder.h"

#include "heifdecoder.h"
#include "jpegdecoder.h"
#include "photoconversion.h"
#include "qtimagedecoder.h"

DecodedImage decodePhoto(const QByteArray &content) {
    if (content.isEmpty())
        throw ConversionError(u"The file is empty."_qs);
    if (isHeifContent(content))
        return decodeHeif(content);
    if (isJpegContent(content))
        return decodeJpeg(content);
    return decodeWithQt(content);
}
