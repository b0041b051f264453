#include "heifdecoder.h"

#include "colorprofile.h"
#include "exif.h"
#include "heifpointers.h"
#include "imagesizelimit.h"
#include "libheifinit.h"
#include "photoconversion.h"

#include <QThread>

#include <climits>

namespace {

void check(const heif_error &error) {
    if (error.code != heif_error_Ok)
        throw ConversionError(
            u"Cannot decode the HEIF image: %1"_qs.arg(QString::fromUtf8(error.message).trimmed()));
}

QByteArray exifPayloadOf(const heif_image_handle *handle) {
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) == 0)
        return {};
    QByteArray item(qsizetype(heif_image_handle_get_metadata_size(handle, id)), '\0');
    check(heif_image_handle_get_metadata(handle, id, item.data()));
    QByteArray payload = exifPayloadFromHeifItem(item);
    // libheif has already turned and mirrored the pixels as the file says; viewers that read
    // the EXIF orientation would turn them a second time.
    resetExifOrientation(payload);
    return payload;
}

QByteArray iccProfileOf(const heif_image_handle *handle) {
    QByteArray icc(qsizetype(heif_image_handle_get_raw_color_profile_size(handle)), '\0');
    if (!icc.isEmpty()) {
        check(heif_image_handle_get_raw_color_profile(handle, icc.data()));
        return icc;
    }
    heif_color_profile_nclx *nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok)
        return {};
    return iccProfileForNclx(*HeifNclxPtr(nclx));
}

// The decoded image's interleaved plane as a QImage that releases the heif_image at its end.
RgbPixels wrapPixels(HeifImagePtr image) {
    int stride = 0;
    const uint8_t *plane =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!plane)
        throw ConversionError(u"Cannot decode the HEIF image: libheif gave no RGB pixels."_qs);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    const auto release = [](void *owned) {
        heif_image_release(static_cast<heif_image *>(owned));
    };
    return QImage(plane, width, height, stride, QImage::Format_RGB888, release, image.release());
}

} // namespace

bool isHeifContent(QByteArrayView content) {
    const heif_filetype_result type =
        heif_check_filetype(reinterpret_cast<const uint8_t *>(content.data()),
                            int(qMin<qsizetype>(content.size(), INT_MAX)));
    // libheif answers "maybe" for fewer than 12 bytes, and for brands that don't name a codec
    // (mif1).
    return type != heif_filetype_no && content.size() >= 12;
}

DecodedImage decodeHeif(QByteArrayView content) {
    check(initialiseLibheif());
    HeifContextPtr context(heif_context_alloc());
    heif_context_set_max_decoding_threads(context.get(), QThread::idealThreadCount());
    // libheif then refuses every image item above the limit as it reads the file: grid tiles
    // and images cropped down by a clean aperture too, which would otherwise be decoded whole.
    heif_context_get_security_limits(context.get())->max_image_size_pixels = maxImagePixels;
    check(heif_context_read_from_memory_without_copy(context.get(), content.data(),
                                                     size_t(content.size()), nullptr));
    heif_image_handle *primary = nullptr;
    check(heif_context_get_primary_image_handle(context.get(), &primary));
    const HeifImageHandlePtr handle(primary);
    checkImageSize(heif_image_handle_get_width(handle.get()),
                   heif_image_handle_get_height(handle.get()));

    HeifDecodingOptionsPtr options(heif_decoding_options_alloc());
    options->convert_hdr_to_8bit = 1;
    heif_image *decoded = nullptr;
    check(heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB,
                            heif_chroma_interleaved_RGB, options.get()));
    HeifImagePtr image(decoded);

    return {wrapPixels(std::move(image)), exifPayloadOf(handle.get()), iccProfileOf(handle.get())};
}
