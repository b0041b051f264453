#pragma once

#include "tiffbytes.h"

#include <QByteArray>

#include <bit>
#include <cmath>
#include <vector>

// EXIF payloads with Apple's maker note, as iPhones write them, for tests of the HDR headroom it
// holds.

enum TiffType : quint16 { Long = 4, Rational = 5, Undefined = 7, SRational = 10, Float = 11 };

// One IFD entry, its value in the block's byte order.
struct Entry {
    quint16 tag;
    quint16 type;
    quint32 count;
    QByteArray value;
};

class Bytes : public TiffBytes {
public:
    using TiffBytes::TiffBytes;

    // An IFD at `at` (counted as its offsets count) followed by the values that don't fit.
    QByteArray ifd(const std::vector<Entry> &entries, quint32 at) const {
        const quint32 end = at + 2 + 12 * quint32(entries.size()) + 4;
        QByteArray ifd = u16(quint16(entries.size())), outside;
        for (const Entry &entry : entries) {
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
};

struct MakerNumbers {
    double maker33;
    double maker48;
    quint16 type = SRational;
};

inline QByteArray numberOf(const Bytes &bytes, double value, quint16 type) {
    constexpr int denominator = 1'000'000;
    if (type == Float)
        return bytes.u32(std::bit_cast<quint32>(float(value)));
    return bytes.u32(quint32(qint32(std::lround(value * denominator)))) + bytes.u32(denominator);
}

// Apple's maker note as iPhones write it: signature, version 1, byte order, an IFD whose offsets
// count from the note's start, with a run-time value first.
inline QByteArray appleMakerNote(bool bigEndian, const std::vector<Entry> &entries) {
    const Bytes bytes(bigEndian);
    const QByteArray head = QByteArray("Apple iOS\0\0\x01", 12) + bytes.order();
    return head + bytes.ifd(entries, quint32(head.size()));
}

inline std::vector<Entry> makerEntries(bool bigEndian, const MakerNumbers &numbers) {
    const Bytes bytes(bigEndian);
    return {{0x0001, Long, 1, bytes.u32(14)},
            {0x0021, numbers.type, 1, numberOf(bytes, numbers.maker33, numbers.type)},
            {0x0030, numbers.type, 1, numberOf(bytes, numbers.maker48, numbers.type)}};
}

// An EXIF payload: IFD0 with Make and the EXIF IFD, which holds `makerNote`.
inline QByteArray exifPayload(bool bigEndian, const QByteArray &makerNote) {
    const Bytes bytes(bigEndian);
    const QByteArray make("Apple", 6);
    constexpr quint32 ifd0At = 8;
    const quint32 exifIfdAt = ifd0At + 2 + 2 * 12 + 4 + quint32(make.size());
    const QByteArray ifd0 = bytes.ifd(
        {{0x010F, 2, quint32(make.size()), make}, {0x8769, Long, 1, bytes.u32(exifIfdAt)}}, ifd0At);
    const QByteArray exifIfd =
        bytes.ifd({{0x927C, Undefined, quint32(makerNote.size()), makerNote}}, exifIfdAt);
    return QByteArray("Exif\0\0", 6) + bytes.order() + bytes.u16(42) + bytes.u32(ifd0At) + ifd0 +
           exifIfd;
}

inline QByteArray appleExif(bool tiffBigEndian, bool noteBigEndian, const MakerNumbers &numbers) {
    return exifPayload(tiffBigEndian,
                       appleMakerNote(noteBigEndian, makerEntries(noteBigEndian, numbers)));
}
