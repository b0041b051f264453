#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Small hand-built EXIF blocks for tests, a strict reader of their entries, and the EXIF of real
// photos.

/// A TIFF block's byte order: "II" (little-endian) or "MM" (big-endian).
enum class TiffByteOrder { LittleEndian, BigEndian };

/// A TIFF block as EXIF carries it: IFD0 holding Make ("Veltria"), the Orientation tag when
/// `orientation` is given, XResolution (72/1) and, when `makerNoteSize` > 0, a MakerNote of that
/// many bytes. Two blocks that differ only in the orientation value differ only in its two bytes.
QByteArray makeExifTiff(TiffByteOrder order, std::optional<quint16> orientation,
                        qsizetype makerNoteSize = 0);

/// Where makeGpsExifTiff() puts IFD0's GPS IFD pointer among its three other entries, if anywhere.
enum class GpsPointer { None, First, Middle, Last };

/// A TIFF block laid out as phones and cameras write it, each IFD followed by the values that
/// don't fit in its entries: IFD0 (Make, XResolution, the Exif IFD pointer and the GPS IFD
/// pointer), the Exif IFD (DateTimeOriginal, a 40-byte MakerNote, the Interoperability IFD
/// pointer), the Interoperability IFD, the GPS IFD (version, latitude, longitude, altitude, time,
/// processing method, date) unless `pointer` is None, then IFD1 (Compression, XResolution).
struct GpsExifTiff {
    QByteArray tiff;
    /// The same block with IFD0's GPS pointer entry taken out (the entries after it and the
    /// next-IFD offset moved up, 12 zero bytes after them) and the GPS IFD and its values zeroed.
    QByteArray withoutGps;
    qsizetype gpsPointer = 0;     ///< where IFD0's GPS IFD pointer entry starts, if it has one
    qsizetype exifPointer = 0;    ///< where IFD0's Exif IFD pointer entry starts
    qsizetype ifd1Pointer = 0;    ///< where IFD0's next-IFD offset sits
    qsizetype exifIfd = 0;        ///< where the Exif IFD starts
    qsizetype makerNote = 0;      ///< where the MakerNote's value starts
    qsizetype interopPointer = 0; ///< where the Exif IFD's Interoperability IFD pointer starts
    qsizetype interopIfd = 0;     ///< where the Interoperability IFD starts
    qsizetype gpsIfd = 0;         ///< where the GPS IFD starts, if there is one
    qsizetype gpsLatitude = 0;    ///< where the GPS IFD's GPSLatitude entry (3 RATIONALs) starts
    qsizetype ifd1 = 0;           ///< where IFD1 starts
};
GpsExifTiff makeGpsExifTiff(TiffByteOrder order, GpsPointer pointer);

/// The entries of an APP1 payload's IFD0, Exif IFD, Interoperability IFD, GPS IFD and IFD1, one
/// line each: "<IFD> <tag> <type> <count> <value bytes in hex>". Nothing when the payload isn't
/// EXIF, or when an IFD, a type or a value doesn't make sense or lies outside the block.
std::optional<QStringList> readExifEntries(const QByteArray &payload);

/// A HEIF Exif item: the 4-byte big-endian offset from its end to the TIFF header, `prefix`
/// (iPhones put "Exif\0\0" there), then the TIFF data.
QByteArray heifExifItem(const QByteArray &tiff,
                        const QByteArray &prefix = QByteArray("Exif\0\0", 6));

/// The APP1 payload the program makes from the Exif item of a HEIF file's primary image; empty
/// when libheif can't read the file or the image has no Exif item.
QByteArray heifExifPayload(const QString &path);
