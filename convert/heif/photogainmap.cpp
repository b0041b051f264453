#include "heif/photogainmap.h"

#include "core/conversionerror.h"
#include "heif/applegainmap.h"
#include "heif/heifdecoding.h"
#include "heif/isogainmap.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The map's 8-bit samples, turned and cropped as the picture is, with `metadata`.
std::optional<GainMap> decodedMap(HeifPhoto &photo, const heif_image_handle *map, QSize picture,
                                  const GainMapMetadata &metadata) {
    HeifImagePtr image;
    try {
        image = photo.decoders.decode(map, heif_colorspace_monochrome, heif_chroma_monochrome);
    } catch (const ConversionError &) {
        return std::nullopt; // the photo is converted without it
    }
    int stride = 0;
    const uint8_t *plane = heif_image_get_plane_readonly(image.get(), heif_channel_Y, &stride);
    const QSize size(heif_image_get_width(image.get(), heif_channel_Y),
                     heif_image_get_height(image.get(), heif_channel_Y));
    if (!plane || heif_image_get_bits_per_pixel_range(image.get(), heif_channel_Y) != 8 ||
        !fitsPicture(size, picture) || !metadata.isPlausible()) {
        return std::nullopt;
    }
    GainMap gainMap{size, {}, metadata};
    gainMap.samples.reserve(size_t(size.width()) * size_t(size.height()));
    for (int y = 0; y < size.height(); ++y) {
        const uint8_t *row = plane + qsizetype(y) * stride;
        gainMap.samples.insert(gainMap.samples.end(), row, row + size.width());
    }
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
