#include "heif/imagingsupport.h"

#include "heif/libheifinit.h"

#include <QImageReader>

ImagingSupport probeImagingSupport() {
    ImagingSupport support;
    // The splash logo is a JPEG: Qt's JPEG reader is the image library the window needs.
    support.imageLibrary = QImageReader::supportedImageFormats().contains("jpeg");
    support.heifDecoder = initialiseLibheif().code == heif_error_Ok &&
                          heif_have_decoder_for_format(heif_compression_HEVC);
    return support;
}
