#include "heif/isogainmap.h"

#include <QtEndian>

#include <libheif/heif_items.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace {

constexpr quint32 toneMapItemType = heif_fourcc('t', 'm', 'a', 'p');
constexpr quint32 derivedImageReference = heif_fourcc('d', 'i', 'm', 'g');

// The item's data: u8 version 0, then ISO 21496-1's u16 minimum_version 0, u16 writer_version,
// u8 flags, then fractions of a 32-bit numerator and denominator each.
constexpr qsizetype flagsPos = 5;
constexpr qsizetype fractionsPos = 6;
constexpr qsizetype fractionSize = 8;
constexpr int oneChannelFractions = 2 + 5;
constexpr quint8 multiChannel = 0x80;
constexpr quint8 baseColourSpace = 0x40;

struct ReleaseReferences {
    const heif_context *context;
    void operator()(heif_item_id *references) const {
        heif_release_item_references(context, &references);
    }
};

struct ReleaseData {
    const heif_context *context;
    void operator()(uint8_t *data) const { heif_release_item_data(context, &data); }
};

// The fraction at `pos`, its numerator signed or not; nothing for a zero denominator.
std::optional<double> fractionAt(QByteArrayView data, qsizetype pos, bool isSigned) {
    const auto numerator = qFromBigEndian<quint32>(data.data() + pos);
    const auto denominator = qFromBigEndian<quint32>(data.data() + pos + 4);
    if (denominator == 0)
        return {};
    return (isSigned ? double(qint32(numerator)) : double(numerator)) / denominator;
}

} // namespace

std::optional<ToneMapItem> toneMapItemOf(const heif_context *context, heif_item_id primary) {
    const int count = heif_context_get_number_of_items(context);
    std::vector<heif_item_id> items(size_t(std::max(count, 0)));
    heif_context_get_list_of_item_IDs(context, items.data(), count);
    for (const heif_item_id item : items) {
        if (heif_item_get_item_type(context, item) != toneMapItemType)
            continue;
        uint32_t type = 0;
        heif_item_id *to = nullptr;
        const size_t references = heif_context_get_item_references(context, item, 0, &type, &to);
        const std::unique_ptr<heif_item_id, ReleaseReferences> released(to, {context});
        if (type != derivedImageReference || references != 2 || to[0] != primary)
            continue;
        uint8_t *bytes = nullptr;
        size_t size = 0;
        const heif_error error = heif_item_get_item_data(context, item, nullptr, &bytes, &size);
        const std::unique_ptr<uint8_t, ReleaseData> data(bytes, {context});
        if (error.code != heif_error_Ok)
            return {};
        return ToneMapItem{to[1],
                           QByteArray(reinterpret_cast<const char *>(bytes), qsizetype(size))};
    }
    return {};
}

std::optional<GainMapMetadata> toneMapMetadata(QByteArrayView data) {
    if (data.size() < fractionsPos + oneChannelFractions * fractionSize || data[0] != 0 ||
        qFromBigEndian<quint16>(data.data() + 1) != 0) {
        return {};
    }
    const auto flags = quint8(data[flagsPos]);
    if ((flags & multiChannel) || !(flags & baseColourSpace))
        return {};
    std::array<double, oneChannelFractions> values{};
    for (size_t i = 0; i < values.size(); ++i) {
        // The headrooms and the gamma are unsigned, the gains and offsets signed.
        const bool isSigned = i != 0 && i != 1 && i != 4;
        const auto value = fractionAt(data, fractionsPos + qsizetype(i) * fractionSize, isSigned);
        if (!value)
            return {};
        values[i] = *value;
    }
    const auto [baseHeadroom, alternateHeadroom, min, max, gamma, baseOffset, alternateOffset] =
        values;
    // The base is the SDR rendition when its headroom is the lower one.
    const GainMapMetadata metadata{
        min, max, gamma, baseOffset, alternateOffset, baseHeadroom, alternateHeadroom};
    if (!metadata.isPlausible())
        return {};
    return metadata;
}
