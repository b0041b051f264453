#pragma once

#include <QByteArray>

#include <optional>

// Small hand-built EXIF blocks for tests.

/// A TIFF block's byte order: "II" (little-endian) or "MM" (big-endian).
enum class TiffByteOrder { LittleEndian, BigEndian };

/// A TIFF block as EXIF carries it: IFD0 holding Make ("Veltria"), the Orientation tag when
/// `orientation` is given, XResolution (72/1) and, when `makerNoteSize` > 0, a MakerNote of that
/// many bytes. Two blocks that differ only in the orientation value differ only in its two bytes.
QByteArray makeExifTiff(TiffByteOrder order, std::optional<quint16> orientation,
                        qsizetype makerNoteSize = 0);

/// A HEIF Exif item: the 4-byte big-endian offset from its end to the TIFF header, `prefix`
/// (iPhones put "Exif\0\0" there), then the TIFF data.
QByteArray heifExifItem(const QByteArray &tiff,
                        const QByteArray &prefix = QByteArray("Exif\0\0", 6));
