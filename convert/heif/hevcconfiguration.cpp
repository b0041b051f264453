#include "heif/hevcconfiguration.h"

#include <optional>
#include <vector>

namespace {

constexpr uint32_t fourcc(const char (&name)[5]) {
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 |
           uint32_t(uint8_t(name[2])) << 8 | uint32_t(uint8_t(name[3]));
}

// Big-endian numbers of `bytes` bytes read one after the other, the reading failing once the data
// ends.
class Reader {
public:
    explicit Reader(QByteArrayView data)
        : _data(data) {}

    uint64_t read(int bytes) {
        if (bytes > _data.size() - _at) {
            _failed = true;
            return 0;
        }
        uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = value << 8 | uint8_t(_data[_at++]);
        return value;
    }
    bool failed() const { return _failed; }

private:
    QByteArrayView _data;
    qsizetype _at = 0;
    bool _failed = false;
};

struct Box {
    uint32_t type;
    QByteArrayView payload;
};

// The boxes that fill `data`, one after the other; nothing when one doesn't fit.
std::optional<std::vector<Box>> boxesIn(QByteArrayView data) {
    std::vector<Box> boxes;
    while (!data.isEmpty()) {
        Reader reader(data);
        uint64_t size = reader.read(4);
        const auto type = uint32_t(reader.read(4));
        qsizetype header = 8;
        if (size == 1) {
            size = reader.read(8);
            header = 16;
        } else if (size == 0) {
            size = uint64_t(data.size()); // to the end
        }
        if (reader.failed() || size < uint64_t(header) || size > uint64_t(data.size()))
            return std::nullopt;
        boxes.push_back({type, data.sliced(header, qsizetype(size) - header)});
        data = data.sliced(qsizetype(size));
    }
    return boxes;
}

// The payload of the one box of `type` among `boxes`; nothing when there are none or several.
std::optional<QByteArrayView> onlyBox(const std::vector<Box> &boxes, uint32_t type) {
    std::optional<QByteArrayView> found;
    for (const Box &box : boxes) {
        if (box.type != type)
            continue;
        if (found)
            return std::nullopt;
        found = box.payload;
    }
    return found;
}

// The 1-based indexes in ipco of the properties that the ipma boxes associate with `item`.
std::optional<std::vector<uint32_t>> propertiesOf(const std::vector<Box> &iprp, uint32_t item) {
    std::vector<uint32_t> indexes;
    bool listed = false;
    for (const Box &box : iprp) {
        if (box.type != fourcc("ipma"))
            continue;
        Reader reader(box.payload);
        const uint64_t version = reader.read(1);
        const uint64_t flags = reader.read(3);
        const uint64_t entries = reader.read(4);
        for (uint64_t entry = 0; entry < entries && !reader.failed(); ++entry) {
            const uint64_t id = reader.read(version < 1 ? 2 : 4);
            const uint64_t count = reader.read(1);
            for (uint64_t i = 0; i < count && !reader.failed(); ++i) {
                const uint64_t association = reader.read((flags & 1) != 0 ? 2 : 1);
                const uint64_t index = association & ((flags & 1) != 0 ? 0x7FFF : 0x7F);
                if (id == item && index != 0)
                    indexes.push_back(uint32_t(index));
            }
            if (id == item) {
                if (listed)
                    return std::nullopt; // libheif would take one of them
                listed = true;
            }
        }
        if (reader.failed())
            return std::nullopt;
    }
    return indexes;
}

} // namespace

QByteArrayView hevcConfigurationOf(QByteArrayView file, uint32_t item) {
    const std::optional<std::vector<Box>> top = boxesIn(file);
    if (!top)
        return {};
    const std::optional<QByteArrayView> meta = onlyBox(*top, fourcc("meta"));
    if (!meta || meta->size() < 4)
        return {};
    const std::optional<std::vector<Box>> inMeta = boxesIn(meta->sliced(4)); // after its version
    if (!inMeta)
        return {};
    const std::optional<QByteArrayView> iprp = onlyBox(*inMeta, fourcc("iprp"));
    const std::optional<std::vector<Box>> inIprp = iprp ? boxesIn(*iprp) : std::nullopt;
    if (!inIprp)
        return {};
    const std::optional<QByteArrayView> ipco = onlyBox(*inIprp, fourcc("ipco"));
    const std::optional<std::vector<Box>> properties = ipco ? boxesIn(*ipco) : std::nullopt;
    const std::optional<std::vector<uint32_t>> indexes = propertiesOf(*inIprp, item);
    if (!properties || !indexes)
        return {};
    std::optional<QByteArrayView> found;
    for (const uint32_t index : *indexes) {
        if (index > properties->size())
            return {};
        const Box &property = (*properties)[index - 1];
        if (property.type != fourcc("hvcC"))
            continue;
        if (found)
            return {};
        found = property.payload;
    }
    return found.value_or(QByteArrayView());
}
