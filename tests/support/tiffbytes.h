#pragma once

#include <QByteArray>
#include <QtEndian>

// Numbers as a TIFF block (EXIF, a maker note) stores them: in the block's byte order.
class TiffBytes {
public:
    explicit TiffBytes(bool bigEndian)
        : m_bigEndian(bigEndian) {}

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
    /// The block's byte-order mark: "MM" or "II".
    QByteArray order() const { return m_bigEndian ? "MM" : "II"; }

private:
    bool m_bigEndian;
};
