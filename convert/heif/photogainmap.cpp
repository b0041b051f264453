#include "heif/photogainmap.h"

#include "core/conversionerror.h"
#include "heif/applegainmap.h"
#include "heif/heifdecoding.h"
#include "heif/hevcitemdecoder.h"
#include "heif/isogainmap.h"
#include "heif/itemtypes.h"
#include "heif/turn.h"

#include <QRect>
#include <algorithm>

#include <libheif/heif_items.h>

#include <cstring>
#include <vector>

namespace {

// The tiles of the map `map` (one, or those of its grid) in decoding order, with where each lies
// in the stored map.
std::vector<std::pair<heif_item_id, QPoint>> tilesOf(const heif_context *context,
                                                     const heif_image_handle *map) {
    const heif_item_id id = heif_image_handle_get_item_id(map);
    if (heif_item_get_item_type(context, id) != gridItemType)
        return {{id, QPoint()}};
    heif_image_tiling tiling{};
    if (heif_image_handle_get_image_tiling(map, 0, &tiling).code != heif_error_Ok)
        return {};
    std::vector<std::pair<heif_item_id, QPoint>> tiles;
    for (uint32_t row = 0; row < tiling.num_rows; ++row) {
        for (uint32_t column = 0; column < tiling.num_columns; ++column) {
            heif_item_id tile = 0;
            if (heif_image_handle_get_grid_image_tile_id(map, 0, column, row, &tile).code !=
                heif_error_Ok) {
                return {};
            }
            tiles.emplace_back(
                tile, QPoint(int(column * tiling.tile_width), int(row * tiling.tile_height)));
        }
    }
    return tiles;
}

// The map's 8-bit samples decoded by ffmpeg's decoder itself where they are monochrome HEVC
// images (a grid of them, as iPhones store it) that libheif would only turn: in a quarter of
// libde265's time, which a conversion waits for before it writes anything.
std::optional<GainMap> decodedDirectly(HeifPhoto &photo, const heif_image_handle *map) {
    heif_context *context = photo.context.get();
    const std::optional<Turn> turn = plainTurnOf(context, heif_image_handle_get_item_id(map));
    const std::vector<std::pair<heif_item_id, QPoint>> tiles = tilesOf(context, map);
    if (!turn || tiles.empty())
        return std::nullopt;
    const QSize stored(heif_image_handle_get_ispe_width(map),
                       heif_image_handle_get_ispe_height(map));
    GainMap gainMap{
        turn->of(stored), std::vector<uchar>(size_t(stored.width()) * size_t(stored.height())), {}};
    for (const auto &[tile, at] : tiles) {
        const std::optional<DecodedPlanes> planes =
            decodeHevcItem(photo.content, context, tile, map, 1);
        if (!planes || planes->colorspace != heif_colorspace_monochrome || planes->bits != 8)
            return std::nullopt;
        const DecodedPlanes::Plane &luma = planes->planes[0];
        const QRect part = QRect(at, luma.size).intersected(QRect(QPoint(), stored));
        for (int y = part.top(); y <= part.bottom(); ++y) {
            const uint8_t *row = luma.bits + qsizetype(y - at.y()) * luma.stride;
            for (int x = part.left(); x <= part.right(); ++x) {
                const QPoint placed = turn->place({x, y}, stored);
                gainMap.samples[size_t(placed.y()) * size_t(gainMap.size.width()) +
                                size_t(placed.x())] = row[x - at.x()];
            }
        }
    }
    return gainMap;
}

// The map's 8-bit samples, turned and cropped as the picture is, through libheif.
std::optional<GainMap> decodedByLibheif(HeifPhoto &photo, const heif_image_handle *map) {
    HeifImagePtr image;
    try {
        image = photo.decoders.decode(map, heif_colorspace_monochrome, heif_chroma_monochrome);
    } catch (const ConversionError &) {
        return std::nullopt; // the photo is converted without it
    }
    int stride = 0;
    const uint8_t *plane = heif_image_get_plane_readonly(image.get(), heif_channel_Y, &stride);
    if (!plane || heif_image_get_bits_per_pixel_range(image.get(), heif_channel_Y) != 8)
        return std::nullopt;
    GainMap gainMap{QSize(heif_image_get_width(image.get(), heif_channel_Y),
                          heif_image_get_height(image.get(), heif_channel_Y)),
                    {},
                    {}};
    gainMap.samples.reserve(size_t(gainMap.size.width()) * size_t(gainMap.size.height()));
    for (int y = 0; y < gainMap.size.height(); ++y) {
        const uint8_t *row = plane + qsizetype(y) * stride;
        gainMap.samples.insert(gainMap.samples.end(), row, row + gainMap.size.width());
    }
    return gainMap;
}

// The map's samples with `metadata`, if they fit the picture and the numbers are plausible.
std::optional<GainMap> decodedMap(HeifPhoto &photo, const heif_image_handle *map, QSize picture,
                                  const GainMapMetadata &metadata) {
    if (!metadata.isPlausible())
        return std::nullopt;
    std::optional<GainMap> gainMap = decodedDirectly(photo, map);
    if (!gainMap)
        gainMap = decodedByLibheif(photo, map);
    if (!gainMap || !fitsPicture(gainMap->size, picture))
        return std::nullopt;
    gainMap->metadata = metadata;
    return gainMap;
}

std::optional<GainMap> appleGainMap(HeifPhoto &photo, QByteArrayView exif, QSize picture) {
    const std::optional<double> headroom = appleHeadroom(exif);
    const std::optional<AppleGainMap> apple =
        headroom ? AppleGainMap::forHeadroom(*headroom) : std::nullopt;
    const HeifImageHandlePtr map = apple ? appleGainMapOf(photo.primary.get()) : nullptr;
    if (!map)
        return std::nullopt;
    std::optional<GainMap> gainMap = decodedMap(photo, map.get(), picture, apple->metadata());
    if (gainMap)
        apple->remap(gainMap->samples.data(), qsizetype(gainMap->samples.size()));
    return gainMap;
}

std::optional<GainMap> isoGainMap(HeifPhoto &photo, QSize picture) {
    const std::optional<ToneMapItem> item =
        toneMapItemOf(photo.context.get(), heif_image_handle_get_item_id(photo.primary.get()));
    const std::optional<GainMapMetadata> metadata =
        item ? toneMapMetadata(item->data) : std::nullopt;
    heif_image_handle *found = nullptr;
    if (!metadata ||
        heif_context_get_image_handle(photo.context.get(), item->gainMap, &found).code !=
            heif_error_Ok) {
        return std::nullopt;
    }
    const HeifImageHandlePtr map(found);
    return decodedMap(photo, map.get(), picture, *metadata);
}

} // namespace

HeifImageHandlePtr appleGainMapOf(const heif_image_handle *primary) {
    constexpr int filter =
        LIBHEIF_AUX_IMAGE_FILTER_OMIT_ALPHA | LIBHEIF_AUX_IMAGE_FILTER_OMIT_DEPTH;
    const int count = heif_image_handle_get_number_of_auxiliary_images(primary, filter);
    std::vector<heif_item_id> ids(size_t(std::max(count, 0)));
    heif_image_handle_get_list_of_auxiliary_image_IDs(primary, filter, ids.data(), count);
    for (const heif_item_id id : ids) {
        heif_image_handle *found = nullptr;
        if (heif_image_handle_get_auxiliary_image_handle(primary, id, &found).code !=
            heif_error_Ok) {
            continue;
        }
        HeifImageHandlePtr aux(found);
        const char *type = nullptr;
        if (heif_image_handle_get_auxiliary_type(aux.get(), &type).code != heif_error_Ok)
            continue;
        const bool isGainMap = type && std::strcmp(type, appleGainMapType) == 0;
        heif_image_handle_release_auxiliary_type(aux.get(), &type);
        if (isGainMap)
            return aux;
    }
    return nullptr;
}

std::optional<GainMap> photoGainMap(HeifPhoto &photo, QByteArrayView exif, QSize picture) {
    // An iPhone's ISO 21496-1 numbers fit Apple's own curve only roughly: its own map comes first.
    if (std::optional<GainMap> apple = appleGainMap(photo, exif, picture))
        return apple;
    return isoGainMap(photo, picture);
}
