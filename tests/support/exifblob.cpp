#include "exifblob.h"
#include "tiffbytes.h"

#include "core/heifpointers.h"
#include "heif/libheifinit.h"
#include "jpeg/exif.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <utility>
#include <vector>

namespace {

enum TiffType : quint16 { Byte = 1, Ascii = 2, Short = 3, Long = 4, Rational = 5, Undefined = 7 };

constexpr quint16 exifIfdTag = 0x8769;
constexpr quint16 gpsIfdTag = 0x8825;
constexpr quint16 interopIfdTag = 0xA005;
constexpr qsizetype entrySize = 12;
constexpr qsizetype firstIfdPos = 8;
constexpr qsizetype makerNoteSize = 40;

struct Entry {
    quint16 tag;
    quint16 type;
    QByteArray value; // already in the block's byte order
    quint32 count;
};

Entry text(quint16 tag, const char *chars) {
    const QByteArray value = QByteArray(chars) + '\0';
    return {tag, Ascii, value, quint32(value.size())};
}

QByteArray patternBytes(qsizetype size) {
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i % 251);
    return bytes;
}

class TiffWriter : public TiffBytes {
public:
    explicit TiffWriter(TiffByteOrder order)
        : TiffBytes(order == TiffByteOrder::BigEndian) {}

    Entry rationals(quint16 tag, std::initializer_list<std::pair<quint32, quint32>> values) const {
        QByteArray bytes;
        for (const auto &[numerator, denominator] : values)
            bytes += u32(numerator) + u32(denominator);
        return {tag, Rational, bytes, quint32(values.size())};
    }

    Entry pointer(quint16 tag, qsizetype pos) const { return {tag, Long, u32(quint32(pos)), 1}; }

    QByteArray header() const { return order() + u16(42) + u32(quint32(firstIfdPos)); }

    // An IFD at `pos` with room for `room` entries (the ones it hasn't are zeros after its
    // next-IFD offset), then the values that don't fit in its entries.
    QByteArray ifd(qsizetype pos, const std::vector<Entry> &entries, quint32 next = 0,
                   qsizetype room = 0) const {
        const qsizetype count = qsizetype(entries.size());
        room = std::max(room, count);
        const qsizetype valuesPos = pos + 2 + entrySize * room + 4;
        QByteArray ifd = u16(quint16(count));
        QByteArray outside;
        for (const Entry &entry : entries) {
            ifd += u16(entry.tag) + u16(entry.type) + u32(entry.count);
            if (entry.value.size() <= 4) {
                ifd += entry.value.leftJustified(4, '\0');
            } else {
                ifd += u32(quint32(valuesPos + outside.size()));
                outside += entry.value;
            }
        }
        return ifd + u32(next) + QByteArray(entrySize * (room - count), '\0') + outside;
    }
};

// How many bytes one value of a TIFF type takes; 0 for a type TIFF doesn't define.
qsizetype typeSize(quint16 type) {
    static const std::vector<qsizetype> sizes{0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return size_t(type) < sizes.size() ? sizes[type] : 0;
}

} // namespace

QByteArray makeExifTiff(TiffByteOrder order, std::optional<quint16> orientation,
                        qsizetype makerNoteSize) {
    const TiffWriter writer(order);
    std::vector<Entry> entries{text(0x010F, "Veltria")};
    if (orientation)
        entries.push_back({0x0112, Short, writer.u16(*orientation), 1});
    entries.push_back(writer.rationals(0x011A, {{72, 1}}));
    if (makerNoteSize > 0)
        entries.push_back({0x927C, Undefined, patternBytes(makerNoteSize), quint32(makerNoteSize)});
    return writer.header() + writer.ifd(firstIfdPos, entries);
}

GpsExifTiff makeGpsExifTiff(TiffByteOrder order, GpsPointer pointer) {
    const TiffWriter writer(order);
    const auto ifd0Entries = [&](qsizetype exifIfd, qsizetype gpsIfd) {
        std::vector<Entry> entries{text(0x010F, "Veltria"), writer.rationals(0x011A, {{72, 1}}),
                                   writer.pointer(exifIfdTag, exifIfd)};
        const qsizetype gpsIndex = pointer == GpsPointer::First    ? 0
                                   : pointer == GpsPointer::Middle ? 2
                                                                   : 3;
        if (pointer != GpsPointer::None)
            entries.insert(entries.begin() + gpsIndex, writer.pointer(gpsIfdTag, gpsIfd));
        return entries;
    };
    const auto exifEntries = [&](qsizetype interopIfd) {
        return std::vector<Entry>{
            text(0x9003, "2024:05:13 12:48:06"),
            {0x927C, Undefined, patternBytes(makerNoteSize), quint32(makerNoteSize)},
            writer.pointer(interopIfdTag, interopIfd)};
    };
    const std::vector<Entry> interop{text(0x0001, "R98")};
    const std::vector<Entry> gps{{0x0000, Byte, QByteArray("\2\3\0\0", 4), 4},
                                 text(0x0001, "N"),
                                 writer.rationals(0x0002, {{52, 1}, {14, 1}, {5473, 100}}),
                                 text(0x0003, "E"),
                                 writer.rationals(0x0004, {{21, 1}, {0, 1}, {4454, 100}}),
                                 {0x0005, Byte, QByteArray(1, '\0'), 1},
                                 writer.rationals(0x0006, {{1071913, 10000}}),
                                 writer.rationals(0x0007, {{12, 1}, {48, 1}, {608, 100}}),
                                 {0x001B, Undefined, QByteArray("ASCII\0\0\0GPS", 11), 11},
                                 text(0x001D, "2024:05:13")};
    const std::vector<Entry> ifd1{{0x0103, Short, writer.u16(6), 1},
                                  writer.rationals(0x011A, {{72, 1}})};

    // An IFD's size doesn't depend on the offsets its entries hold.
    GpsExifTiff block;
    block.exifIfd = firstIfdPos + writer.ifd(0, ifd0Entries(0, 0)).size();
    block.interopIfd = block.exifIfd + writer.ifd(0, exifEntries(0)).size();
    block.gpsIfd = block.interopIfd + writer.ifd(0, interop).size();
    const QByteArray gpsBytes =
        pointer == GpsPointer::None ? QByteArray() : writer.ifd(block.gpsIfd, gps);
    block.ifd1 = block.gpsIfd + gpsBytes.size();

    std::vector<Entry> ifd0 = ifd0Entries(block.exifIfd, block.gpsIfd);
    const QByteArray afterIfd0 = writer.ifd(block.exifIfd, exifEntries(block.interopIfd)) +
                                 writer.ifd(block.interopIfd, interop);
    const QByteArray ifd1Bytes = writer.ifd(block.ifd1, ifd1);
    const quint32 ifd1Pos = quint32(block.ifd1);
    block.tiff =
        writer.header() + writer.ifd(firstIfdPos, ifd0, ifd1Pos) + afterIfd0 + gpsBytes + ifd1Bytes;

    const auto ifd0Index = [&](quint16 tag) {
        return std::find_if(ifd0.begin(), ifd0.end(),
                            [tag](const Entry &entry) { return entry.tag == tag; }) -
               ifd0.begin();
    };
    block.exifPointer = firstIfdPos + 2 + entrySize * ifd0Index(exifIfdTag);
    block.ifd1Pointer = firstIfdPos + 2 + entrySize * qsizetype(ifd0.size());
    const qsizetype room = qsizetype(ifd0.size());
    if (pointer != GpsPointer::None) {
        const qsizetype gpsIndex = ifd0Index(gpsIfdTag);
        block.gpsPointer = firstIfdPos + 2 + entrySize * gpsIndex;
        ifd0.erase(ifd0.begin() + gpsIndex);
    }
    block.withoutGps = writer.header() + writer.ifd(firstIfdPos, ifd0, ifd1Pos, room) + afterIfd0 +
                       QByteArray(gpsBytes.size(), '\0') + ifd1Bytes;

    // The Exif IFD holds DateTimeOriginal, the MakerNote and the Interoperability IFD pointer, and
    // stores the first two outside, in that order.
    block.makerNote = block.exifIfd + 2 + entrySize * 3 + 4 + exifEntries(0).front().value.size();
    block.interopPointer = block.exifIfd + 2 + entrySize * 2;
    block.gpsLatitude = block.gpsIfd + 2 + entrySize * 2;
    return block;
}

std::optional<QStringList> readExifEntries(const QByteArray &payload) {
    if (!payload.startsWith(exifHeader))
        return {};
    const QByteArray tiff = payload.sliced(exifHeader.size());
    const bool bigEndian = tiff.startsWith("MM");
    if (!bigEndian && !tiff.startsWith("II"))
        return {};
    const auto inside = [&](qint64 pos, qint64 length) {
        return pos >= 0 && length >= 0 && pos + length <= tiff.size();
    };
    const auto u16 = [&](qint64 pos) -> std::optional<quint16> {
        if (!inside(pos, 2))
            return {};
        return bigEndian ? qFromBigEndian<quint16>(tiff.data() + pos)
                         : qFromLittleEndian<quint16>(tiff.data() + pos);
    };
    const auto u32 = [&](qint64 pos) -> std::optional<quint32> {
        if (!inside(pos, 4))
            return {};
        return bigEndian ? qFromBigEndian<quint32>(tiff.data() + pos)
                         : qFromLittleEndian<quint32>(tiff.data() + pos);
    };
    if (u16(2) != 42 || !u32(4))
        return {};

    const std::vector<std::pair<quint16, QString>> subIfds{
        {exifIfdTag, u"Exif"_qs}, {gpsIfdTag, u"GPS"_qs}, {interopIfdTag, u"Interop"_qs}};
    std::vector<std::pair<QString, qint64>> ifds{{u"IFD0"_qs, *u32(4)}};
    std::set<qint64> seen;
    QStringList lines;
    for (size_t i = 0; i < ifds.size(); ++i) {
        const auto [name, pos] = ifds[i];
        const std::optional<quint16> count = u16(pos);
        if (!count || !inside(pos, 2 + entrySize * *count + 4) || !seen.insert(pos).second)
            return {};
        for (qint64 entry = pos + 2; entry < pos + 2 + entrySize * *count; entry += entrySize) {
            const quint16 tag = *u16(entry);
            const quint16 type = *u16(entry + 2);
            const quint32 valueCount = *u32(entry + 4);
            const qint64 length = typeSize(type) * qint64(valueCount);
            const qint64 valuePos = length <= 4 ? entry + 8 : qint64(*u32(entry + 8));
            if (typeSize(type) == 0 || !inside(valuePos, length))
                return {};
            lines << u"%1 %2 %3 %4 %5"_qs.arg(name)
                         .arg(tag, 4, 16, QChar(u'0'))
                         .arg(type)
                         .arg(valueCount)
                         .arg(QString::fromLatin1(tiff.sliced(valuePos, length).toHex()));
            for (const auto &[subTag, subName] : subIfds) {
                if (tag == subTag)
                    ifds.emplace_back(subName, *u32(entry + 8));
            }
        }
        if (name == u"IFD0"_qs) {
            if (const quint32 next = *u32(pos + 2 + entrySize * *count); next != 0)
                ifds.emplace_back(u"IFD1"_qs, next);
        }
    }
    return lines;
}

QByteArray heifExifItem(const QByteArray &tiff, const QByteArray &prefix) {
    QByteArray item(4, '\0');
    qToBigEndian(quint32(prefix.size()), item.data());
    return item + prefix + tiff;
}

QByteArray heifExifPayload(const QString &path) {
    initialiseLibheif();
    const HeifContextPtr context(heif_context_alloc());
    heif_image_handle *primary = nullptr;
    if (heif_context_read_from_file(context.get(), QFile::encodeName(path).constData(), nullptr)
                .code != heif_error_Ok ||
        heif_context_get_primary_image_handle(context.get(), &primary).code != heif_error_Ok) {
        return {};
    }
    const HeifImageHandlePtr handle(primary);
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "Exif", &id, 1) != 1)
        return {};
    QByteArray item(qsizetype(heif_image_handle_get_metadata_size(handle.get(), id)), '\0');
    if (heif_image_handle_get_metadata(handle.get(), id, item.data()).code != heif_error_Ok)
        return {};
    return exifPayloadFromHeifItem(item);
}
