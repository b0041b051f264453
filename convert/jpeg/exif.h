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

/// What removeLocation() found in a payload.
enum class LocationRemoval {
    Removed,    ///< it had a GPS IFD, now gone
    NoneThere,  ///< it has no GPS IFD; nothing changed
    Unreadable, ///< it couldn't be followed, or its GPS bytes are shared; nothing changed
};

/// Takes the GPS IFD out of an APP1 payload without moving anything else, so that every other
/// offset stays valid and every other tag, the maker notes' included, reads as before: IFD0's GPS
/// IFD pointer (0x8825) goes, the entries after it and the next-IFD offset move up in its place and
/// the 12 bytes freed at the end are zeroed; then the GPS IFD and every value it keeps outside its
/// entries are zeroed. Unreadable, with nothing changed, when the payload isn't EXIF, when IFD0,
/// IFD1, the Exif IFD, its Interoperability IFD, the GPS IFD or a GPS value doesn't lie wholly
/// inside the block, when a GPS IFD pointer sits anywhere but once in IFD0, or when a GPS byte
/// belongs to another IFD or another tag's value too. A caller removing the location must then
/// leave the whole EXIF block out: it may hold a location that can't be taken out alone.
/// Location that maker notes keep in their own format (a time zone's city) stays.
[[nodiscard]] LocationRemoval removeLocation(QByteArray &payload);
