#pragma once

#include <QByteArray>
#include <QByteArrayView>

// EXIF blocks as bytes: from a HEIF Exif item to a JPEG APP1 payload. The bytes come from the
// photo, so every read is checked against their size.

/// What starts a JPEG's EXIF (APP1) payload.
inline constexpr QByteArrayView exifHeader("Exif\0\0", 6);

/// The APP1 payload for a HEIF Exif item: exifHeader followed by the item's TIFF data, which
/// starts after a 4-byte big-endian offset. Empty when that offset leaves no data in the item.
QByteArray exifPayloadFromHeifItem(QByteArrayView item);

/// Sets the Orientation tag (0x0112) of IFD0 in an APP1 payload to 1 ("upright"), when it is
/// there. Every other byte stays as it is, as does a payload that can't be followed.
void resetExifOrientation(QByteArray &payload);
