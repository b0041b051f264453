#include "formats/photodecoder.h"

#include "core/conversionerror.h"
#include "formats/qtimagedecoder.h"
#include "heif/heifdecoder.h"
#include "jpeg/jpegdecoder.h"

DecodedImage decodePhoto(const QByteArray &content, bool keepHdr) {
    if (content.isEmpty())
        throw ConversionError(u"The file is empty."_qs);
    if (isHeifContent(content))
        return decodeHeif(content, HeifPixels::Fastest, keepHdr);
    if (isJpegContent(content))
        return decodeJpeg(content);
    return decodeWithQt(content);
}
