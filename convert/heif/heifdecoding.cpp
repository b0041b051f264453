#include "heif/heifdecoding.h"

#include "core/decodedimage.h"
#include "core/heiferror.h"
#include "core/imagesizelimit.h"
#include "heif/hevcitemdecoder.h"
#include "heif/itemtypes.h"
#include "heif/libheifinit.h"

#include <QByteArrayView>
#include <QThread>

#include <libheif/heif_items.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace {

// ffmpeg's HEVC decoder decodes photos in a quarter to a third less time than libde265, libheif's
// own choice, to the very same planes, where libheif's plugin for it hands it the whole stream.
bool haveFfmpegDecoder() {
    static const bool found = [] {
        std::array<const heif_decoder_descriptor *, 16> decoders{};
        const int count = heif_get_decoder_descriptors(heif_compression_HEVC, decoders.data(),
                                                       int(decoders.size()));
        return std::any_of(decoders.begin(), decoders.begin() + count, [](const auto *decoder) {
            return QByteArrayView(heif_decoder_descriptor_get_id_name(decoder)) == "ffmpeg";
        });
    }();
    return found;
}

// Whether an HEVC image's data is one IDR picture in one slice, its NAL units each after a
// 4-byte length.
bool isOneIdrSlice(const uint8_t *data, size_t size) {
    constexpr int firstParameterSet = 32; // VPS, SPS, PPS, SEI and the rest follow slices' types
    constexpr int idrWithLeading = 19;
    constexpr int idrAlone = 20;
    int slices = 0;
    size_t at = 0;
    while (at < size) {
        if (size - at < 5)
            return false;
        const size_t length = size_t(data[at]) << 24 | size_t(data[at + 1]) << 16 |
                              size_t(data[at + 2]) << 8 | size_t(data[at + 3]);
        at += 4;
        if (length == 0 || length > size - at)
            return false;
        const int type = (data[at] >> 1) & 0x3F;
        if (type < firstParameterSet &&
            (++slices > 1 || (type != idrWithLeading && type != idrAlone))) {
            return false;
        }
        at += length;
    }
    return slices == 1;
}

// Whether libheif's ffmpeg plugin decodes the HEVC image `item` to the samples libde265 decodes.
// The plugin (libheif 1.19) keeps only the last NAL unit of each type, so it gets one slice of a
// picture cut into several (as Sony and Canon cut theirs); it copies 8- and 10-bit 4:2:0 only,
// and an odd size's chroma one sample short; an alpha plane is an image of its own, in
// monochrome, which it doesn't copy at all.
bool ffmpegDecodesHevcImageAlike(heif_context *context, heif_item_id item) {
    heif_image_handle *found = nullptr;
    if (heif_context_get_image_handle(context, item, &found).code != heif_error_Ok)
        return false;
    const HeifImageHandlePtr image(found);
    heif_colorspace colorspace = heif_colorspace_undefined;
    heif_chroma chroma = heif_chroma_undefined;
    const int bits = heif_image_handle_get_luma_bits_per_pixel(image.get());
    if (heif_item_get_item_type(context, item) != hevcItemType ||
        heif_image_handle_has_alpha_channel(image.get()) ||
        heif_image_handle_get_preferred_decoding_colorspace(image.get(), &colorspace, &chroma)
                .code != heif_error_Ok ||
        colorspace != heif_colorspace_YCbCr || chroma != heif_chroma_420 ||
        (bits != 8 && bits != 10) ||
        heif_image_handle_get_chroma_bits_per_pixel(image.get()) != bits ||
        heif_image_handle_get_ispe_width(image.get()) % 2 != 0 ||
        heif_image_handle_get_ispe_height(image.get()) % 2 != 0) {
        return false;
    }
    uint8_t *data = nullptr;
    size_t size = 0;
    if (heif_item_get_item_data(context, item, nullptr, &data, &size).code != heif_error_Ok)
        return false;
    const bool oneSlice = isOneIdrSlice(data, size);
    heif_release_item_data(context, &data);
    return oneSlice;
}

HeifContextPtr openContext(const QByteArray &content) {
    checkHeif(initialiseLibheif());
    HeifContextPtr context(heif_context_alloc());
    heif_context_set_max_decoding_threads(context.get(), QThread::idealThreadCount());
    // libheif then refuses every image item above the limit as it reads the file: grid tiles
    // and images cropped down by a clean aperture too, which would otherwise be decoded whole.
    heif_security_limits *limits = heif_context_get_security_limits(context.get());
    limits->max_image_size_pixels = maxImagePixels;
    // libheif's own limit on one allocation (512 MiB) would refuse the RGB image of a photo of
    // 180 megapixels and more, which this program converts: deep samples take up to 8 bytes.
    limits->max_memory_block_size = uint64_t(maxImageBytes);
    checkHeif(heif_context_read_from_memory_without_copy(context.get(), content.constData(),
                                                         size_t(content.size()), nullptr));
    return context;
}

// libheif 1.19 writes past the end of the picture when it puts together a grid whose tiles
// have an odd width or height and half as many chroma samples: it places their chroma at
// rounded offsets.
void checkGridTiles(heif_context *context, const heif_image_handle *primary) {
    heif_image_tiling tiling{};
    heif_colorspace colorspace = heif_colorspace_undefined;
    heif_chroma chroma = heif_chroma_undefined;
    if (heif_item_get_item_type(context, heif_image_handle_get_item_id(primary)) != gridItemType ||
        heif_image_handle_get_image_tiling(primary, 0, &tiling).code != heif_error_Ok ||
        heif_image_handle_get_preferred_decoding_colorspace(primary, &colorspace, &chroma).code !=
            heif_error_Ok) {
        return;
    }
    const bool halfWidthChroma = chroma == heif_chroma_420 || chroma == heif_chroma_422;
    const bool halfHeightChroma = chroma == heif_chroma_420;
    if ((halfWidthChroma && tiling.tile_width % 2 != 0) ||
        (halfHeightChroma && tiling.tile_height % 2 != 0)) {
        throw heifDecodingError(
            u"its grid has tiles of an odd size (%1x%2)."_qs.arg(tiling.tile_width)
                .arg(tiling.tile_height));
    }
}

// The image that `id` is a thumbnail of, or nothing.
std::optional<heif_item_id> thumbnailedImageOf(const heif_context *context, heif_item_id id) {
    for (int index = 0;; ++index) {
        uint32_t type = 0;
        heif_item_id *targets = nullptr;
        const size_t count = heif_context_get_item_references(context, id, index, &type, &targets);
        const heif_item_id first = count > 0 ? targets[0] : 0;
        if (targets)
            heif_release_item_references(context, &targets);
        if (count == 0)
            return std::nullopt;
        if (type == heif_fourcc('t', 'h', 'm', 'b'))
            return first;
    }
}

// Some files name a thumbnail as their primary image; the photo is the image it belongs to.
HeifImageHandlePtr primaryImageOf(heif_context *context) {
    heif_item_id id = 0;
    checkHeif(heif_context_get_primary_image_ID(context, &id));
    // Bounded: a broken file may make thumbnails of each other.
    for (int step = 0; step < 4; ++step) {
        const std::optional<heif_item_id> thumbnailed = thumbnailedImageOf(context, id);
        if (!thumbnailed)
            break;
        id = *thumbnailed;
    }
    heif_image_handle *primary = nullptr;
    checkHeif(heif_context_get_image_handle(context, id, &primary));
    HeifImageHandlePtr handle(primary);
    checkImageSize(heif_image_handle_get_width(primary), heif_image_handle_get_height(primary));
    checkGridTiles(context, primary);
    return handle;
}

} // namespace

bool ffmpegDecodesAlike(heif_context *context, heif_item_id item) {
    if (!haveFfmpegDecoder())
        return false;
    if (heif_item_get_item_type(context, item) != gridItemType)
        return ffmpegDecodesHevcImageAlike(context, item);
    heif_image_handle *found = nullptr;
    if (heif_context_get_image_handle(context, item, &found).code != heif_error_Ok)
        return false;
    const HeifImageHandlePtr grid(found);
    heif_image_tiling tiling{};
    if (heif_image_handle_has_alpha_channel(grid.get()) ||
        heif_image_handle_get_image_tiling(grid.get(), 0, &tiling).code != heif_error_Ok) {
        return false;
    }
    for (uint32_t row = 0; row < tiling.num_rows; ++row) {
        for (uint32_t column = 0; column < tiling.num_columns; ++column) {
            heif_item_id tile = 0;
            if (heif_image_handle_get_grid_image_tile_id(grid.get(), 0, column, row, &tile).code !=
                    heif_error_Ok ||
                !ffmpegDecodesHevcImageAlike(context, tile)) {
                return false;
            }
        }
    }
    return true;
}

HeifDecoderChoice::HeifDecoderChoice(QByteArrayView file, heif_context *context)
    : _file(file)
    , _context(context) {}

HeifImagePtr HeifDecoderChoice::decode(const heif_image_handle *photo, heif_colorspace colorspace,
                                       heif_chroma chroma) {
    const heif_item_id item = heif_image_handle_get_item_id(photo);
    return decodeWith(item, [&](heif_decoding_options &options, heif_image **decoded) {
        options.convert_hdr_to_8bit = colorspace != heif_colorspace_undefined;
        return heif_decode_image(photo, decoded, colorspace, chroma, &options);
    });
}

DecodedPlanes HeifDecoderChoice::decodeStored(const heif_image_handle *photo, int threads) {
    const heif_item_id item = heif_image_handle_get_item_id(photo);
    if (std::optional<DecodedPlanes> planes = decodeDirectly(item, photo, threads))
        return std::move(*planes);
    return DecodedPlanes::owning(
        decodeWith(item, [&](heif_decoding_options &options, heif_image **decoded) {
            options.ignore_transformations = 1;
            return heif_decode_image(photo, decoded, heif_colorspace_undefined,
                                     heif_chroma_undefined, &options);
        }));
}

HeifImagePtr HeifDecoderChoice::decodeTile(const heif_image_handle *photo, int column, int row,
                                           heif_colorspace colorspace, heif_chroma chroma) {
    heif_item_id tile = 0;
    if (heif_image_handle_get_grid_image_tile_id(photo, 0, uint32_t(column), uint32_t(row), &tile)
            .code != heif_error_Ok) {
        tile = 0; // libheif's own choice then says what is wrong
    }
    return decodeWith(tile, [&](heif_decoding_options &options, heif_image **decoded) {
        options.convert_hdr_to_8bit = colorspace != heif_colorspace_undefined;
        options.ignore_transformations = 1;
        return heif_image_handle_decode_image_tile(photo, decoded, colorspace, chroma, &options,
                                                   uint32_t(column), uint32_t(row));
    });
}

DecodedPlanes HeifDecoderChoice::decodeTileAsCoded(const heif_image_handle *photo, int column,
                                                   int row) {
    heif_item_id tile = 0;
    if (heif_image_handle_get_grid_image_tile_id(photo, 0, uint32_t(column), uint32_t(row), &tile)
            .code == heif_error_Ok) {
        // The tiles are decoded on every core already.
        if (std::optional<DecodedPlanes> planes = decodeDirectly(tile, photo, 1))
            return std::move(*planes);
    }
    return DecodedPlanes::owning(
        decodeTile(photo, column, row, heif_colorspace_undefined, heif_chroma_undefined));
}

std::optional<DecodedPlanes> HeifDecoderChoice::decodeDirectly(heif_item_id item,
                                                               const heif_image_handle *described,
                                                               int threads) {
    if (_directRefused)
        return std::nullopt;
    std::optional<DecodedPlanes> planes = decodeHevcItem(_file, _context, item, described, threads);
    _directRefused = !planes;
    return planes;
}

HeifImagePtr HeifDecoderChoice::decodeWith(heif_item_id item, const Attempt &attempt) {
    HeifDecodingOptionsPtr options(heif_decoding_options_alloc());
    heif_image *decoded = nullptr;
    if (!_ffmpegRefused && item != 0 && ffmpegDecodesAlike(_context, item)) {
        options->decoder_id = "ffmpeg";
        if (attempt(*options, &decoded).code == heif_error_Ok)
            return HeifImagePtr(decoded);
        _ffmpegRefused = true;
        options->decoder_id = nullptr;
    }
    checkHeif(attempt(*options, &decoded));
    return HeifImagePtr(decoded);
}

HeifPhoto::HeifPhoto(const QByteArray &file)
    : content(file)
    , context(openContext(content))
    , primary(primaryImageOf(context.get()))
    , decoders(content, context.get()) {}
