#include "heif/heifdecoder.h"

#include "colour/colorprofile.h"
#include "colour/hdrtosdr.h"
#include "colour/jpegycbcr.h"
#include "colour/ycbcrtojpeg.h"
#include "core/conversionerror.h"
#include "core/heiferror.h"
#include "heif/heifbands.h"
#include "heif/heifdecoding.h"
#include "heif/itemtypes.h"
#include "heif/photogainmap.h"
#include "jpeg/exif.h"

#include <QThread>

#include <future>

#include <libheif/heif_items.h>

#include <climits>

namespace {

QByteArray exifPayloadOf(const heif_image_handle *handle) {
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) == 0)
        return {};
    QByteArray item(qsizetype(heif_image_handle_get_metadata_size(handle, id)), '\0');
    checkHeif(heif_image_handle_get_metadata(handle, id, item.data()));
    QByteArray payload = exifPayloadFromHeifItem(item);
    // libheif has already turned and mirrored the pixels as the file says; viewers that read
    // the EXIF orientation would turn them a second time.
    resetExifOrientation(payload);
    return payload;
}

// The photo's own ICC profile, or else the one its nclx colours mean. A profile that viewers
// couldn't read (damaged, or not for RGB) is left out.
QByteArray iccProfileOf(const heif_image_handle *handle) {
    QByteArray icc(qsizetype(heif_image_handle_get_raw_color_profile_size(handle)), '\0');
    if (!icc.isEmpty()) {
        checkHeif(heif_image_handle_get_raw_color_profile(handle, icc.data()));
        if (isUsableRgbProfile(icc))
            return icc;
    }
    heif_color_profile_nclx *nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok)
        return {};
    const HeifNclxPtr colours(nclx);
    return iccProfileFor(colours->color_primaries, colours->transfer_characteristics);
}

// The decoded image's interleaved plane as a QImage that releases the heif_image at its end.
RgbPixels wrapPixels(HeifImagePtr image) {
    int stride = 0;
    const uint8_t *plane =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!plane)
        throw heifDecodingError(u"libheif gave no RGB pixels."_qs);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    const auto release = [](void *owned) {
        heif_image_release(static_cast<heif_image *>(owned));
    };
    return QImage(plane, width, height, stride, QImage::Format_RGB888, release, image.release());
}

// Makes the decoded planes what a JPEG stores, in place: stretches limited-range samples to
// full range and fills each row with its last sample up to whole blocks, which libjpeg reads.
// False when their strides leave no room for that. (heif_image_extend_padding_to_size() would
// leak the planes it enlarges, in libheif 1.19.)
bool prepareForJpeg(heif_image *image, JpegYCbCr ycbcr) {
    const int width = heif_image_get_width(image, heif_channel_Y);
    const int height = heif_image_get_height(image, heif_channel_Y);
    const auto planeSize = [&](heif_channel channel) {
        const bool luma = channel == heif_channel_Y;
        return QSize(luma ? width : (width + 1) / 2, luma ? height : (height + 1) / 2);
    };
    for (const heif_channel channel : ycbcrChannels) {
        int stride = 0;
        if (!heif_image_get_plane(image, channel, &stride) ||
            stride < widthInBlocks(planeSize(channel).width(), channel == heif_channel_Y)) {
            return false;
        }
    }
    for (const heif_channel channel : ycbcrChannels) {
        const bool luma = channel == heif_channel_Y;
        const QSize size = planeSize(channel);
        int stride = 0;
        uint8_t *plane = heif_image_get_plane(image, channel, &stride);
        if (ycbcr == JpegYCbCr::StretchedToFullRange) {
            for (int y = 0; y < size.height(); ++y) {
                uint8_t *row = plane + qsizetype(y) * stride;
                stretchToFullRange(row, row, size.width(), 1, luma);
            }
        }
        fillRowsToBlocks(plane, stride, size.width(), size.height(), luma);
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

// Whether the photo may decode to YCbCr planes that become a JPEG's without RGB: 8-bit 4:2:0
// BT.601 as they are, deeper samples converted (YCbCrToJpeg), as far as the file tells before
// decoding. Without an nclx box, only the decoded stream tells its colours.
bool mayDecodeToJpegYCbCr(const heif_image_handle *handle) {
    heif_colorspace colorspace = heif_colorspace_undefined;
    heif_chroma chroma = heif_chroma_undefined;
    const int bits = heif_image_handle_get_luma_bits_per_pixel(handle);
    if (heif_image_handle_get_preferred_decoding_colorspace(handle, &colorspace, &chroma).code !=
            heif_error_Ok ||
        colorspace != heif_colorspace_YCbCr || heif_image_handle_has_alpha_channel(handle) ||
        heif_image_handle_get_chroma_bits_per_pixel(handle) != bits) {
        return false;
    }
    const bool deep = bits > 8;
    if (!(chroma == heif_chroma_420 ||
          (deep && (chroma == heif_chroma_422 || chroma == heif_chroma_444)))) {
        return false;
    }
    heif_color_profile_nclx *nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok)
        return true;
    const HeifNclxPtr described(nclx);
    return deep ? YCbCrToJpeg::takes(*described) : hasJpegMatrix(*described);
}

using DecodedPixels = decltype(DecodedImage::pixels);

// The photo's pixels in the fastest layout `pixels` allows; HDR ones turned into SDR by `hdr`,
// their gain map going to `gainMap` when it is given.
DecodedPixels decodePixels(HeifPhoto &photo, HeifPixels pixels,
                           const std::shared_ptr<const HdrToSdr> &hdr,
                           const std::shared_ptr<GainMapSource> &gainMap) {
    const heif_image_handle *primary = photo.primary.get();

    const bool mayBeYCbCr = !hdr && pixels != HeifPixels::Rgb && mayDecodeToJpegYCbCr(primary);
    if (pixels == HeifPixels::Fastest) {
        if (std::optional<PixelBands> bands = decodeGridBands(photo, mayBeYCbCr, hdr, gainMap))
            return DecodedPixels(std::move(*bands));
    }
    if (hdr) {
        // As coded, by ffmpeg's decoder itself where it is only turned, then turned into SDR a
        // band at a time while the encoder reads the band before.
        if (pixels == HeifPixels::Fastest &&
            hdr->decodingColorspace() == heif_colorspace_undefined) {
            if (std::optional<PixelBands> bands = decodeImageBands(photo, hdr, gainMap))
                return DecodedPixels(std::move(*bands));
        }
        const DecodedPlanes deep = DecodedPlanes::owning(
            photo.decoders.decode(primary, hdr->decodingColorspace(), hdr->decodingChroma()));
        return DecodedPixels(
            wrapPixels(hdr->convert(deep, QThread::idealThreadCount(), gainMap.get())));
    }
    const bool grid =
        heif_item_get_item_type(photo.context.get(), heif_image_handle_get_item_id(primary)) ==
        gridItemType;
    if (mayBeYCbCr && (heif_image_handle_get_luma_bits_per_pixel(primary) > 8 || !grid)) {
        // One image is decoded as stored where it is only turned, by ffmpeg's decoder itself.
        if (std::optional<PixelBands> bands = decodeImageBands(photo))
            return DecodedPixels(std::move(*bands));
        // The stream says its colours only now (another matrix), or libheif made the chroma of
        // an odd size 4:4:4 to turn, mirror or crop it: decoded again.
    } else if (mayBeYCbCr) {
        // A grid put together by libheif, asked for no layout, so that it converts nothing:
        // these are the stream's own planes. (To turn, mirror or crop some odd sizes, libheif
        // makes the chroma 4:4:4.)
        HeifImagePtr image =
            photo.decoders.decode(primary, heif_colorspace_undefined, heif_chroma_undefined);
        if (const JpegYCbCr ycbcr = jpegYCbCrOf(DecodedPlanes::of(image.get()));
            ycbcr != JpegYCbCr::No && prepareForJpeg(image.get(), ycbcr)) {
            return DecodedPixels(wrapPlanes(std::move(image)));
        }
        // The stream says its colours only now (another matrix): decoded again.
    }
    return DecodedPixels(wrapPixels(
        photo.decoders.decode(primary, heif_colorspace_RGB, heif_chroma_interleaved_RGB)));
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

DecodedImage decodeHeif(const QByteArray &content, HeifPixels pixels, bool keepHdr) {
    HeifPhoto photo(content);
    const heif_image_handle *primary = photo.primary.get();
    const QSize picture(heif_image_handle_get_width(primary),
                        heif_image_handle_get_height(primary));
    QByteArray exif = exifPayloadOf(primary);
    // PQ and HLG photos become SDR in the colours of an output space, whose profile they take,
    // and their gain map is gathered while they do.
    const std::shared_ptr<const HdrToSdr> hdr = HdrToSdr::forPhoto(primary);
    QByteArray icc = hdr ? hdr->iccProfile() : iccProfileOf(primary);
    std::shared_ptr<GainMapSource> gainMap =
        keepHdr && hdr ? std::make_shared<GainMapSource>(picture, hdr->gainMapMetadata()) : nullptr;
    // A photo's own gain map is decoded beside its first pixels, each reading the file for
    // itself (libheif keeps an image's last failure in it).
    std::future<std::optional<GainMap>> own;
    if (keepHdr && !hdr) {
        own = std::async(std::launch::async, [&]() -> std::optional<GainMap> {
            try {
                HeifPhoto reader(content);
                return photoGainMap(reader, exif, picture);
            } catch (const ConversionError &) {
                return std::nullopt; // the photo itself tells what is wrong
            }
        });
    }
    auto decoded = decodePixels(photo, pixels, hdr, gainMap);
    if (own.valid()) {
        if (std::optional<GainMap> map = own.get())
            gainMap = std::make_shared<GainMapSource>(std::move(*map));
    }
    return {std::move(decoded), std::move(exif), std::move(icc), std::move(gainMap)};
}
