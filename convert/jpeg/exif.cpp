#include "jpeg/exif.h"

#include <QtEndian>

#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr quint16 orientationTag = 0x0112;
constexpr quint16 exifIfdTag = 0x8769;
constexpr quint16 gpsIfdTag = 0x8825;
constexpr quint16 interopIfdTag = 0xA005;
constexpr quint16 shortType = 3;
constexpr quint16 longType = 4;
constexpr quint16 ifdType = 13;
constexpr quint16 upright = 1;
constexpr qint64 entrySize = 12;
constexpr qint64 inlineValueSize = 4;

// Bytes of a TIFF block, from `begin` up to `end`.
struct ByteRange {
    qint64 begin = 0;
    qint64 end = 0;

    bool overlaps(const ByteRange &other) const { return begin < other.end && other.begin < end; }
};

// An IFD: its entry count, its entries, then the offset of the next IFD.
struct Ifd {
    qint64 pos = 0;
    qint64 count = 0;

    qint64 entry(qint64 index) const { return pos + 2 + entrySize * index; }
    qint64 nextIfdPos() const { return entry(count); }
    ByteRange bytes() const { return {pos, nextIfdPos() + 4}; }
};

// The size of one value of a TIFF type; nothing for a type TIFF doesn't define.
std::optional<qint64> typeSize(quint16 type) {
    switch (type) {
    case 1: // BYTE
    case 2: // ASCII
    case 6: // SBYTE
    case 7: // UNDEFINED
        return 1;
    case 3: // SHORT
    case 8: // SSHORT
        return 2;
    case 4:  // LONG
    case 9:  // SLONG
    case 11: // FLOAT
    case 13: // IFD
        return 4;
    case 5:  // RATIONAL
    case 10: // SRATIONAL
    case 12: // DOUBLE
        return 8;
    default:
        return {};
    }
}

// Reads a TIFF block in its own byte order; every read outside the block gives nothing.
class TiffView {
public:
    explicit TiffView(QByteArrayView bytes)
        : m_bytes(bytes) {}

    bool readHeader() {
        if (m_bytes.startsWith("MM"))
            m_bigEndian = true;
        else if (!m_bytes.startsWith("II"))
            return false;
        return u16(2) == 42;
    }

    bool contains(qint64 pos, qint64 length) const {
        return pos >= 0 && length >= 0 && pos + length <= m_bytes.size();
    }
    bool contains(const ByteRange &range) const {
        return contains(range.begin, range.end - range.begin);
    }

    std::optional<quint16> u16(qint64 pos) const {
        if (!contains(pos, 2))
            return {};
        const char *at = m_bytes.data() + pos;
        return m_bigEndian ? qFromBigEndian<quint16>(at) : qFromLittleEndian<quint16>(at);
    }

    std::optional<quint32> u32(qint64 pos) const {
        if (!contains(pos, 4))
            return {};
        const char *at = m_bytes.data() + pos;
        return m_bigEndian ? qFromBigEndian<quint32>(at) : qFromLittleEndian<quint32>(at);
    }

    void writeU16(char *block, qint64 pos, quint16 value) const {
        m_bigEndian ? qToBigEndian(value, block + pos) : qToLittleEndian(value, block + pos);
    }

    // The IFD at `pos`, when all of it lies inside the block.
    std::optional<Ifd> ifdAt(std::optional<quint32> pos) const {
        const std::optional<quint16> count = pos ? u16(*pos) : std::nullopt;
        if (!count)
            return {};
        const Ifd ifd{*pos, *count};
        if (!contains(ifd.bytes()))
            return {};
        return ifd;
    }

    // The IFD a pointer entry leads to, when it holds one offset to an IFD inside the block.
    std::optional<Ifd> subIfd(qint64 entry) const {
        const std::optional<quint16> type = u16(entry + 2);
        if ((type != longType && type != ifdType) || u32(entry + 4) != 1u)
            return {};
        return ifdAt(u32(entry + 8));
    }

    // The entries of an IFD with `tag`.
    std::vector<qint64> entriesWith(const Ifd &ifd, quint16 tag) const {
        std::vector<qint64> entries;
        for (qint64 index = 0; index < ifd.count; ++index) {
            if (u16(ifd.entry(index)) == tag)
                entries.push_back(ifd.entry(index));
        }
        return entries;
    }

    // Where an entry's value lies when it doesn't fit in the entry: an empty range when it does,
    // nothing when its type is unknown. The range may run past the block.
    std::optional<ByteRange> outOfLineValue(qint64 entry) const {
        const std::optional<qint64> size = typeSize(*u16(entry + 2));
        if (!size)
            return {};
        const qint64 length = *size * qint64(*u32(entry + 4));
        if (length <= inlineValueSize)
            return ByteRange{};
        const qint64 pos = *u32(entry + 8);
        return ByteRange{pos, pos + length};
    }

private:
    QByteArrayView m_bytes;
    bool m_bigEndian = false;
};

// Where IFD0's orientation value sits in the TIFF block, if it is a single SHORT.
std::optional<qint64> orientationValuePos(const TiffView &tiff) {
    const std::optional<quint32> ifd = tiff.u32(4);
    const std::optional<quint16> count = ifd ? tiff.u16(*ifd) : std::nullopt;
    if (!count)
        return {};
    for (qint64 entry = qint64(*ifd) + 2; entry < qint64(*ifd) + 2 + 12 * qint64(*count);
         entry += 12) {
        if (!tiff.contains(entry, 12))
            return {};
        if (tiff.u16(entry) != orientationTag)
            continue;
        if (tiff.u16(entry + 2) != shortType || tiff.u32(entry + 4) != 1u)
            return {};
        return entry + 8;
    }
    return {};
}

// IFD0 and the IFDs EXIF hangs off it apart from the GPS IFD: IFD1, the Exif IFD and its
// Interoperability IFD. Nothing when an offset to one of them doesn't lead inside the block.
std::optional<std::vector<Ifd>> readIfds(const TiffView &tiff) {
    const std::optional<Ifd> ifd0 = tiff.ifdAt(tiff.u32(4));
    if (!ifd0)
        return {};
    std::vector<Ifd> ifds{*ifd0};
    // False when `parent` has the pointer but it leads nowhere readable.
    const auto addSubIfd = [&](Ifd parent, quint16 tag) {
        const std::vector<qint64> pointers = tiff.entriesWith(parent, tag);
        if (pointers.empty())
            return true;
        const std::optional<Ifd> sub =
            pointers.size() == 1 ? tiff.subIfd(pointers.front()) : std::nullopt;
        if (sub)
            ifds.push_back(*sub);
        return sub.has_value();
    };
    if (!addSubIfd(*ifd0, exifIfdTag))
        return {};
    const bool hasExifIfd = ifds.size() > 1;
    if (hasExifIfd && !addSubIfd(ifds.back(), interopIfdTag))
        return {};
    if (const quint32 ifd1 = *tiff.u32(ifd0->nextIfdPos()); ifd1 != 0) {
        const std::optional<Ifd> ifd = tiff.ifdAt(ifd1);
        if (!ifd)
            return {};
        ifds.push_back(*ifd);
    }
    return ifds;
}

// Every entry of these IFDs that points to a GPS IFD.
std::vector<qint64> gpsPointers(const TiffView &tiff, const std::vector<Ifd> &ifds) {
    std::vector<qint64> pointers;
    for (const Ifd &ifd : ifds) {
        const std::vector<qint64> found = tiff.entriesWith(ifd, gpsIfdTag);
        pointers.insert(pointers.end(), found.begin(), found.end());
    }
    return pointers;
}

// The bytes of these IFDs and of the values they keep outside their entries.
std::vector<ByteRange> bytesOf(const TiffView &tiff, const std::vector<Ifd> &ifds) {
    std::vector<ByteRange> ranges;
    for (const Ifd &ifd : ifds) {
        ranges.push_back(ifd.bytes());
        for (qint64 index = 0; index < ifd.count; ++index) {
            // A value of a type no reader knows is no tag to keep.
            if (const std::optional<ByteRange> value = tiff.outOfLineValue(ifd.entry(index)))
                ranges.push_back(*value);
        }
    }
    return ranges;
}

// The GPS IFD and its values, when they all lie inside the block.
std::optional<std::vector<ByteRange>> gpsBytes(const TiffView &tiff, const Ifd &gps) {
    std::vector<ByteRange> ranges{gps.bytes()};
    for (qint64 index = 0; index < gps.count; ++index) {
        const std::optional<ByteRange> value = tiff.outOfLineValue(gps.entry(index));
        if (!value || !tiff.contains(*value))
            return {};
        ranges.push_back(*value);
    }
    return ranges;
}

void zero(char *block, const ByteRange &range) {
    std::memset(block + range.begin, 0, size_t(range.end - range.begin));
}

} // namespace

QByteArray exifPayloadFromHeifItem(QByteArrayView item) {
    if (item.size() < 4)
        return {};
    const qint64 tiffStart = 4 + qint64(qFromBigEndian<quint32>(item.data()));
    if (tiffStart >= item.size())
        return {};
    QByteArray payload;
    payload.reserve(exifHeader.size() + item.size() - tiffStart);
    payload.append(exifHeader);
    payload.append(item.sliced(tiffStart));
    return payload;
}

void resetExifOrientation(QByteArray &payload) {
    if (!payload.startsWith(exifHeader))
        return;
    TiffView tiff(QByteArrayView(payload).sliced(exifHeader.size()));
    if (!tiff.readHeader())
        return;
    if (const std::optional<qint64> pos = orientationValuePos(tiff))
        tiff.writeU16(payload.data() + exifHeader.size(), *pos, upright);
}

LocationRemoval removeLocation(QByteArray &payload) {
    if (!payload.startsWith(exifHeader))
        return LocationRemoval::Unreadable;
    TiffView tiff(QByteArrayView(payload).sliced(exifHeader.size()));
    if (!tiff.readHeader())
        return LocationRemoval::Unreadable;
    const std::optional<std::vector<Ifd>> ifds = readIfds(tiff);
    if (!ifds)
        return LocationRemoval::Unreadable;
    const std::vector<qint64> pointers = gpsPointers(tiff, *ifds);
    if (pointers.empty())
        return LocationRemoval::NoneThere;
    // EXIF puts the pointer in IFD0 only; one anywhere else may lead to what readers still show.
    const Ifd &ifd0 = ifds->front();
    const std::optional<Ifd> gps = tiff.subIfd(pointers.front());
    if (pointers.size() > 1 || tiff.entriesWith(ifd0, gpsIfdTag).empty() || !gps)
        return LocationRemoval::Unreadable;
    const std::optional<std::vector<ByteRange>> erased = gpsBytes(tiff, *gps);
    if (!erased)
        return LocationRemoval::Unreadable;
    for (const ByteRange &kept : bytesOf(tiff, *ifds)) {
        for (const ByteRange &range : *erased) {
            if (range.overlaps(kept))
                return LocationRemoval::Unreadable;
        }
    }

    const qint64 pointer = pointers.front();
    char *block = payload.data() + exifHeader.size();
    const ByteRange ifd0Bytes = ifd0.bytes();
    std::memmove(block + pointer, block + pointer + entrySize,
                 size_t(ifd0Bytes.end - pointer - entrySize));
    zero(block, {ifd0Bytes.end - entrySize, ifd0Bytes.end});
    tiff.writeU16(block, ifd0.pos, quint16(ifd0.count - 1));
    for (const ByteRange &range : *erased)
        zero(block, range);
    return LocationRemoval::Removed;
}
