#include "exifblob.h"

#include <QtEndian>

#include <vector>

namespace {

enum TiffType : quint16 { Ascii = 2, Short = 3, Rational = 5, Undefined = 7 };

struct Entry {
    quint16 tag;
    quint16 type;
    QByteArray value; // already in the block's byte order
    quint32 count;
};

class TiffWriter {
public:
    explicit TiffWriter(TiffByteOrder order)
        : m_bigEndian(order == TiffByteOrder::BigEndian) {}

    QByteArray u16(quint16 value) const {
        QByteArray bytes(2, '\0');
        m_bigEndian ? qToBigEndian(value, bytes.data()) : qToLittleEndian(value, bytes.data());
        return bytes;
    }

    QByteArray u32(quint32 value) const {
        QByteArray bytes(4, '\0');
        m_bigEndian ? qToBigEndian(value, bytes.data()) : qToLittleEndian(value, bytes.data());
        return bytes;
    }

    // Header, then IFD0 at offset 8, then the values that don't fit in an entry.
    QByteArray block(const std::vector<Entry> &entries) const {
        const qsizetype ifdSize = 2 + 12 * qsizetype(entries.size()) + 4;
        QByteArray block = QByteArray(m_bigEndian ? "MM" : "II") + u16(42) + u32(8);
        QByteArray outside;
        block += u16(quint16(entries.size()));
        for (const Entry &entry : entries) {
            block += u16(entry.tag) + u16(entry.type) + u32(entry.count);
            if (entry.value.size() <= 4) {
                block += entry.value.leftJustified(4, '\0');
            } else {
                block += u32(quint32(8 + ifdSize + outside.size()));
                outside += entry.value;
            }
        }
        block += u32(0); // no IFD1
        return block + outside;
    }

private:
    bool m_bigEndian;
};

} // namespace

QByteArray makeExifTiff(TiffByteOrder order, std::optional<quint16> orientation,
                        qsizetype makerNoteSize) {
    const TiffWriter writer(order);
    const QByteArray make("Veltria", 8);
    std::vector<Entry> entries{{0x010F, Ascii, make, quint32(make.size())}};
    if (orientation)
        entries.push_back({0x0112, Short, writer.u16(*orientation), 1});
    entries.push_back({0x011A, Rational, writer.u32(72) + writer.u32(1), 1});
    if (makerNoteSize > 0) {
        QByteArray note(makerNoteSize, '\0');
        for (qsizetype i = 0; i < makerNoteSize; ++i)
            note[i] = char(i % 251);
        entries.push_back({0x927C, Undefined, note, quint32(makerNoteSize)});
    }
    return writer.block(entries);
}

QByteArray heifExifItem(const QByteArray &tiff, const QByteArray &prefix) {
    QByteArray item(4, '\0');
    qToBigEndian(quint32(prefix.size()), item.data());
    return item + prefix + tiff;
}
