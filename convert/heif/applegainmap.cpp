#include "heif/applegainmap.h"

#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

constexpr QByteArrayView exifHeader("Exif\0\0", 6);
constexpr quint16 exifIfdTag = 0x8769;
constexpr quint16 makerNoteTag = 0x927C;
constexpr quint16 makerHeadroomTag = 0x0021; // "33" in Apple's description
constexpr quint16 makerGainTag = 0x0030;     // "48"

// Apple's maker note: this signature and a 2-byte version, then the byte order and an IFD whose
// value offsets count from the maker note's start.
constexpr QByteArrayView appleMakerNoteSignature("Apple iOS\0", 10);
constexpr qsizetype makerNoteByteOrderPos = 12;
constexpr qsizetype makerNoteIfdPos = 14;

constexpr qsizetype ifdEntrySize = 12;
enum TiffType : quint16 { Long = 4, Rational = 5, Undefined = 7, SRational = 10, Float = 11 };

// The largest headroom Apple's formula gives for the numbers iPhones write: 3 stops.
constexpr double maxAppleHeadroomLog2 = 3;

// A TIFF structure read in its byte order, from an IFD whose offsets count from the start of
// `bytes`; every read outside them gives nothing.
class TiffReader {
public:
    TiffReader(QByteArrayView bytes, bool bigEndian)
        : _bytes(bytes)
        , _bigEndian(bigEndian) {}

    // A reader of the byte order named at `pos` ("MM" or "II"), or nothing.
    static std::optional<TiffReader> at(QByteArrayView bytes, qsizetype pos) {
        const QByteArrayView order =
            pos >= 0 && pos + 2 <= bytes.size() ? bytes.sliced(pos, 2) : QByteArrayView();
        if (order == "MM")
            return TiffReader(bytes, true);
        if (order == "II")
            return TiffReader(bytes, false);
        return {};
    }

    QByteArrayView bytes() const { return _bytes; }

    std::optional<quint16> u16(qint64 pos) const {
        if (!contains(pos, 2))
            return {};
        const char *at = _bytes.data() + pos;
        return _bigEndian ? qFromBigEndian<quint16>(at) : qFromLittleEndian<quint16>(at);
    }

    std::optional<quint32> u32(qint64 pos) const {
        if (!contains(pos, 4))
            return {};
        const char *at = _bytes.data() + pos;
        return _bigEndian ? qFromBigEndian<quint32>(at) : qFromLittleEndian<quint32>(at);
    }

    struct Entry {
        quint16 type;
        quint32 count;
        qint64 valuePos; ///< where the value is: in the entry when it fits, else where it points
    };

    // The entry for `tag` in the IFD at `ifd`.
    std::optional<Entry> entry(qint64 ifd, quint16 tag) const {
        const std::optional<quint16> count = u16(ifd);
        if (!count)
            return {};
        for (qint64 pos = ifd + 2; pos < ifd + 2 + ifdEntrySize * *count; pos += ifdEntrySize) {
            if (u16(pos) != tag)
                continue;
            const std::optional<quint16> type = u16(pos + 2);
            const std::optional<quint32> values = u32(pos + 4);
            if (!type || !values)
                return {};
            const qint64 size = qint64(typeSize(*type)) * *values;
            const std::optional<quint32> offset = size <= 4 ? quint32(pos + 8) : u32(pos + 8);
            if (!offset || !contains(*offset, size))
                return {};
            return Entry{*type, *values, *offset};
        }
        return {};
    }

    // The single number `entry` holds as a rational or a float.
    std::optional<double> number(const Entry &entry) const {
        if (entry.count != 1)
            return {};
        const std::optional<quint32> first = u32(entry.valuePos);
        switch (entry.type) {
        case Float:
            return first ? std::optional<double>(std::bit_cast<float>(*first)) : std::nullopt;
        case Rational:
        case SRational: {
            const std::optional<quint32> second = u32(entry.valuePos + 4);
            if (!first || !second || *second == 0)
                return {};
            if (entry.type == Rational)
                return double(*first) / *second;
            return double(qint32(*first)) / qint32(*second);
        }
        default:
            return {};
        }
    }

private:
    static int typeSize(quint16 type) {
        switch (type) {
        case Rational:
        case SRational:
            return 8;
        case Long:
        case Float:
            return 4;
        default:
            return 1;
        }
    }

    bool contains(qint64 pos, qint64 length) const {
        return pos >= 0 && length >= 0 && pos + length <= _bytes.size();
    }

    QByteArrayView _bytes;
    bool _bigEndian;
};

// The maker note's bytes in the TIFF block of `exifPayload`, found through IFD0's EXIF IFD.
QByteArrayView makerNoteOf(QByteArrayView exifPayload) {
    if (!exifPayload.startsWith(exifHeader))
        return {};
    const std::optional<TiffReader> tiff = TiffReader::at(exifPayload.sliced(exifHeader.size()), 0);
    if (!tiff || tiff->u16(2) != 42u)
        return {};
    const std::optional<quint32> ifd0 = tiff->u32(4);
    const auto exifIfd = ifd0 ? tiff->entry(*ifd0, exifIfdTag) : std::nullopt;
    const auto exifIfdPos = exifIfd && exifIfd->type == Long && exifIfd->count == 1
                                ? tiff->u32(exifIfd->valuePos)
                                : std::nullopt;
    const auto makerNote = exifIfdPos ? tiff->entry(*exifIfdPos, makerNoteTag) : std::nullopt;
    if (!makerNote || makerNote->type != Undefined)
        return {};
    return tiff->bytes().sliced(makerNote->valuePos, makerNote->count);
}

// BT.709's inverse OETF, which Apple names as the gain map's curve.
double bt709ToLinear(double coded) {
    constexpr double linearEnd = 0.081; // 4.5 * 0.018, where the curve's straight part ends
    return coded < linearEnd ? coded / 4.5 : std::pow((coded + 0.099) / 1.099, 1 / 0.45);
}

} // namespace

std::optional<double> appleHeadroom(QByteArrayView exifPayload) {
    const QByteArrayView makerNote = makerNoteOf(exifPayload);
    if (!makerNote.startsWith(appleMakerNoteSignature))
        return {};
    const std::optional<TiffReader> note = TiffReader::at(makerNote, makerNoteByteOrderPos);
    if (!note)
        return {};
    const auto headroomEntry = note->entry(makerNoteIfdPos, makerHeadroomTag);
    const auto gainEntry = note->entry(makerNoteIfdPos, makerGainTag);
    const auto maker33 = headroomEntry ? note->number(*headroomEntry) : std::nullopt;
    const auto maker48 = gainEntry ? note->number(*gainEntry) : std::nullopt;
    if (!maker33 || !maker48)
        return {};
    // Apple's fit, in stops, from "Applying Apple HDR effect to your photos".
    double stops = 0;
    if (*maker33 < 1)
        stops = *maker48 <= 0.01 ? -20 * *maker48 + 1.8 : -0.101 * *maker48 + 1.601;
    else
        stops = *maker48 <= 0.01 ? -70 * *maker48 + 3.0 : -0.303 * *maker48 + 2.303;
    return std::exp2(std::max(stops, 0.0));
}

double appleGain(double sample, double headroom) {
    return 1 + (headroom - 1) * bt709ToLinear(std::clamp(sample / maxGainMapSample, 0.0, 1.0));
}

std::optional<AppleGainMap> AppleGainMap::forHeadroom(double headroom) {
    // Unlike a plain comparison, this turns NaN away too.
    if (!(headroom > 1 && std::log2(headroom) <= maxAppleHeadroomLog2))
        return {};
    return AppleGainMap(headroom);
}

AppleGainMap::AppleGainMap(double headroom) {
    // Apple's gain multiplies the SDR light alone: no offsets. A gamma of 1 spreads the samples
    // evenly over the stops, 0.4% of gain a step at the largest headroom.
    _metadata.gainMapMaxLog2 = std::log2(headroom);
    _metadata.offsetSdr = 0;
    _metadata.offsetHdr = 0;
    _metadata.hdrCapacityMaxLog2 = _metadata.gainMapMaxLog2;
    for (int sample = 0; sample <= maxGainMapSample; ++sample) {
        _samples[size_t(sample)] = gainMapSample(_metadata, std::log2(appleGain(sample, headroom)));
    }
}

void AppleGainMap::remap(uchar *samples, qsizetype count) const {
    std::transform(samples, samples + count, samples,
                   [this](uchar sample) { return (*this)(sample); });
}
