#include "exifblob.h"

#include <QtEndian>

#include <vector>

namespace {

enum TiffType : quint16 { Ascii = 2, Short = 3, Rational = 5, Undefined = 7 };

} // namespace

QByteArray TiffBytes::u16(quint16 value) const {
    QByteArray bytes(2, '\0');
    m_bigEndian ? qToBigEndian(value, bytes.data()) : qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray TiffBytes::u32(quint32 value) const {
    QByteArray bytes(4, '\0');
    m_bigEndian ? qToBigEndian(value, bytes.data()) : qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray TiffBytes::ifd(const std::vector<TiffEntry> &entries, quint32 at) const {
    const quint32 end = at + 2 + 12 * quint32(entries.size()) + 4;
    QByteArray ifd = u16(quint16(entries.size())), outside;
    for (const TiffEntry &entry : entries) {
        ifd += u16(entry.tag) + u16(entry.type) + u32(entry.count);
        if (entry.value.size() <= 4) {
            ifd += entry.value.leftJustified(4, '\0');
        } else {
            ifd += u32(end + quint32(outside.size()));
            outside += entry.value;
        }
    }
    return ifd + u32(0) + outside;
}

QByteArray makeExifTiff(TiffByteOrder order, std::optional<quint16> orientation,
                        qsizetype makerNoteSize) {
    const TiffBytes bytes(order);
    const QByteArray make("Veltria", 8);
    std::vector<TiffEntry> entries{{0x010F, Ascii, quint32(make.size()), make}};
    if (orientation)
        entries.push_back({0x0112, Short, 1, bytes.u16(*orientation)});
    entries.push_back({0x011A, Rational, 1, bytes.u32(72) + bytes.u32(1)});
    if (makerNoteSize > 0) {
        QByteArray note(makerNoteSize, '\0');
        for (qsizetype i = 0; i < makerNoteSize; ++i)
            note[i] = char(i % 251);
        entries.push_back({0x927C, Undefined, quint32(makerNoteSize), note});
    }
    // Header, then IFD0 at offset 8.
    constexpr quint32 ifd0At = 8;
    return bytes.order() + bytes.u16(42) + bytes.u32(ifd0At) + bytes.ifd(entries, ifd0At);
}

QByteArray heifExifItem(const QByteArray &tiff, const QByteArray &prefix) {
    QByteArray item(4, '\0');
    qToBigEndian(quint32(prefix.size()), item.data());
    return item + prefix + tiff;
}
