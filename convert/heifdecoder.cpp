#include "heifdecoder.h"

#include "colorprofile.h"
#include "exif.h"
#include "heifpointers.h"
#include "imagesizelimit.h"
#include "libheifinit.h"
#include "photoconversion.h"

#include <QThread>

#include <algorithm>
#include <array>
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

constexpr std::array<heif_channel, 3> ycbcrChannels{heif_channel_Y, heif_channel_Cb,
                                                    heif_channel_Cr};

// Fills each row of the decoded planes with its last sample up to whole blocks, which libjpeg
// reads, when their strides leave room for that. (heif_image_extend_padding_to_size() would
// leak the planes it enlarges, in libheif 1.19.)
bool padToBlocks(heif_image *image) {
    const int width = heif_image_get_width(image, heif_channel_Y);
    const int height = heif_image_get_height(image, heif_channel_Y);
    for (const heif_channel channel : ycbcrChannels) {
        const bool luma = channel == heif_channel_Y;
        const int block = luma ? YCbCrPlanes::lumaBlock : YCbCrPlanes::lumaBlock / 2;
        const int used = luma ? width : (width + 1) / 2;
        const int padded = (used + block - 1) / block * block;
        int stride = 0;
        uint8_t *plane = heif_image_get_plane(image, channel, &stride);
        if (stride < padded)
            return false;
        for (int y = 0, rows = luma ? height : (height + 1) / 2; y < rows; ++y) {
            uint8_t *row = plane + qsizetype(y) * stride;
            std::fill(row + used, row + padded, row[used - 1]);
        }
    }
    return true;
}

YCbCrPlanes wrapPlanes(HeifImagePtr image) {
    YCbCrPlanes planes{QSize(heif_image_get_width(image.get(), heif_channel_Y),
                             heif_image_get_height(image.get(), heif_channel_Y)),
                       {},
                       {}};
    for (size_t i = 0; i < ycbcrChannels.size(); ++i) {
        int stride = 0;
        planes.planes[i] = {heif_image_get_plane_readonly(image.get(), ycbcrChannels[i], &stride),
                            stride};
    }
    planes.owner = std::shared_ptr<const heif_image>(image.release(), heif_image_release);
    return planes;
}

// JPEG's YCbCr is BT.601 full range. libheif converts an unspecified matrix as BT.601 too.
bool isJpegYCbCr(const heif_color_profile_nclx &nclx) {
    switch (nclx.matrix_coefficients) {
    case heif_matrix_coefficients_ITU_R_BT_470_6_System_B_G:
    case heif_matrix_coefficients_ITU_R_BT_601_6:
    case heif_matrix_coefficients_unspecified:
        return nclx.full_range_flag != 0;
    default:
        return false;
    }
}

// Whether the photo may decode to planes a JPEG stores as they are, as far as the file tells
// before decoding. Without an nclx box, only the decoded stream tells its colours.
bool mayDecodeToJpegYCbCr(const heif_image_handle *handle) {
    heif_colorspace colorspace = heif_colorspace_undefined;
    heif_chroma chroma = heif_chroma_undefined;
    if (heif_image_handle_get_preferred_decoding_colorspace(handle, &colorspace, &chroma).code !=
            heif_error_Ok ||
        colorspace != heif_colorspace_YCbCr || chroma != heif_chroma_420 ||
        heif_image_handle_has_alpha_channel(handle) ||
        heif_image_handle_get_luma_bits_per_pixel(handle) != 8 ||
        heif_image_handle_get_chroma_bits_per_pixel(handle) != 8) {
        return false;
    }
    heif_color_profile_nclx *nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok)
        return true;
    return isJpegYCbCr(*HeifNclxPtr(nclx));
}

// Whether libheif would read the decoded image's planes as JPEG does, were it to convert them to
// RGB. (To turn, mirror or crop some odd sizes, libheif makes the chroma 4:4:4.)
bool isJpegYCbCr(const heif_image *image) {
    if (heif_image_get_colorspace(image) != heif_colorspace_YCbCr ||
        heif_image_get_chroma_format(image) != heif_chroma_420) {
        return false;
    }
    for (const heif_channel channel : ycbcrChannels) {
        if (heif_image_get_bits_per_pixel_range(image, channel) != 8)
            return false;
    }
    // The encoder reads half the picture's size, rounded up, of each chroma plane. (After a
    // crop, libheif 1.19 keeps one sample more, which its own RGB conversion skips too.)
    const int width = heif_image_get_width(image, heif_channel_Y);
    const int height = heif_image_get_height(image, heif_channel_Y);
    for (const heif_channel channel : {heif_channel_Cb, heif_channel_Cr}) {
        if (heif_image_get_width(image, channel) < (width + 1) / 2 ||
            heif_image_get_height(image, channel) < (height + 1) / 2) {
            return false;
        }
    }
    heif_color_profile_nclx *nclx = nullptr;
    if (heif_image_get_nclx_color_profile(image, &nclx).code != heif_error_Ok)
        return false;
    return isJpegYCbCr(*HeifNclxPtr(nclx));
}

// ffmpeg's HEVC decoder decodes phone photos in a quarter less time than libde265, libheif's own
// choice, to the very same planes, but refuses some streams that libde265 decodes (deeper than
// 8 bits, some conformance files).
bool haveFfmpegDecoder() {
    static const bool found = [] {
        std::array<const heif_decoder_descriptor *, 16> decoders{};
        const int count = heif_get_decoder_descriptors(heif_compression_HEVC, decoders.data(),
                                                       int(decoders.size()));
        return std::any_of(decoders.begin(), decoders.begin() + count, [](const auto *decoder) {
            return qstrcmp(heif_decoder_descriptor_get_id_name(decoder), "ffmpeg") == 0;
        });
    }();
    return found;
}

// Decodes with ffmpeg's decoder while `ffmpeg` says so and it succeeds, else with libheif's own
// choice, whose message a failure carries. A photo ffmpeg refused once isn't offered to it again.
HeifImagePtr decode(const heif_image_handle *handle, heif_colorspace colorspace, heif_chroma chroma,
                    bool &ffmpeg) {
    HeifDecodingOptionsPtr options(heif_decoding_options_alloc());
    options->convert_hdr_to_8bit = 1;
    heif_image *decoded = nullptr;
    if (ffmpeg) {
        options->decoder_id = "ffmpeg";
        if (heif_decode_image(handle, &decoded, colorspace, chroma, options.get()).code ==
            heif_error_Ok) {
            return HeifImagePtr(decoded);
        }
        ffmpeg = false;
        options->decoder_id = nullptr;
    }
    check(heif_decode_image(handle, &decoded, colorspace, chroma, options.get()));
    return HeifImagePtr(decoded);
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

DecodedImage decodeHeif(QByteArrayView content, HeifPixels pixels) {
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
    QByteArray exif = exifPayloadOf(handle.get());
    QByteArray icc = iccProfileOf(handle.get());

    // libheif's ffmpeg plugin refused every deeper photo we tried, after a tenth of a second.
    bool ffmpeg =
        haveFfmpegDecoder() && heif_image_handle_get_luma_bits_per_pixel(handle.get()) == 8;
    if (pixels == HeifPixels::Fastest && mayDecodeToJpegYCbCr(handle.get())) {
        // Asked for no layout, libheif converts nothing: these are the stream's own planes.
        HeifImagePtr image =
            decode(handle.get(), heif_colorspace_undefined, heif_chroma_undefined, ffmpeg);
        if (isJpegYCbCr(image.get()) && padToBlocks(image.get()))
            return {wrapPlanes(std::move(image)), std::move(exif), std::move(icc)};
        // The stream says its colours only now (limited range, another matrix): decoded again.
    }
    return {
        wrapPixels(decode(handle.get(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, ffmpeg)),
        std::move(exif), std::move(icc)};
}
