#pragma once

#include <QByteArray>

#include <optional>
#include <vector>

// Small hand-built EXIF blocks for tests.

/// A TIFF block's byte order: "II" (little-endian) or "MM" (big-endian).
enum class TiffByteOrder { LittleEndian, BigEndian };

/// One IFD entry, its value already in the block's byte order.
struct TiffEntry {
    quint16 tag;
    quint16 type;
    quint32 count;
    QByteArray value;
};

/// Numbers and IFDs in a TIFF block's byte order.
class TiffBytes {
public:
    explicit TiffBytes(TiffByteOrder order)
        : m_bigEndian(order == TiffByteOrder::BigEndian) {}

    QByteArray u16(quint16 value) const;
    QByteArray u32(quint32 value) const;
    /// "MM" or "II".
    QByteArray order() const { return m_bigEndian ? "MM" : "II"; }
    /// An IFD at `at` (counted as the block's offsets count), then the values that don't fit in
    /// their entries; no next IFD.
    QByteArray ifd(const std::vector<TiffEntry> &entries, quint32 at) const;

private:
    bool m_bigEndian;
};

/// A TIFF block as EXIF carries it: IFD0 holding Make ("Veltria"), the Orientation tag when
/// `orientation` is given, XResolution (72/1) and, when `makerNoteSize` > 0, a MakerNote of that
/// many bytes. Two blocks that differ only in the orientation value differ only in its two bytes.
QByteArray makeExifTiff(TiffByteOrder order, std::optional<quint16> orientation,
                        qsizetype makerNoteSize = 0);

/// A HEIF Exif item: the 4-byte big-endian offset from its end to the TIFF header, `prefix`
/// (iPhones put "Exif\0\0" there), then the TIFF data.
QByteArray heifExifItem(const QByteArray &tiff,
                        const QByteArray &prefix = QByteArray("Exif\0\0", 6));
