#include "jpeg/exif.h"

#include <QtEndian>

#include <optional>

namespace {

constexpr quint16 orientationTag = 0x0112;
constexpr quint16 shortType = 3;
constexpr quint16 upright = 1;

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
