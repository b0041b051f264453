#pragma once

#include "colour/gainmap.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class QIODevice;

// Ultra HDR JPEGs (Ultra HDR Image Format v1.1): the SDR picture as the primary JPEG, then the
// gain map as a second, whole JPEG. The primary's XMP lists both in a GContainer directory, its
// MPF segment indexes them, and an ISO 21496-1 segment with only a version says that a gain map
// follows. The gain map JPEG carries the metadata twice, as hdrgm XMP and as ISO 21496-1.
//
// The program writes the primary while it decodes the photo, so the sizes and offsets that its
// XMP and MPF hold are only known at the end: the encoder writes those two segments as
// placeholders of their final size, and completeUltraHdr() appends the gain map and rewrites
// them. The primary's segments, after its EXIF segment:
//
//   APP1  primaryXmpPayload(0)   before the ICC profile's APP2 segments
//   APP2  isoVersionPayload()    after them
//   APP2  mpfPayload(0, 0, 0)    last
//
// The primary's picture data stays exactly as it would be without them.

/// What starts the payload of an XMP segment (APP1).
inline constexpr QByteArrayView xmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);

/// What starts the payload of an ISO 21496-1 segment (APP2).
inline constexpr QByteArrayView isoGainMapSignature("urn:iso:std:iso:ts:21496:-1\0", 28);

/// What starts the payload of an MPF segment (APP2).
inline constexpr QByteArrayView mpfSignature("MPF\0", 4);

/// The primary's XMP payload: hdrgm:Version and the directory of the primary and the gain map
/// JPEG, which has `gainMapLength` bytes. Of one size for every length.
QByteArray primaryXmpPayload(quint32 gainMapLength);

/// The gain map JPEG's XMP payload: `metadata` as hdrgm properties.
QByteArray gainMapXmpPayload(const GainMapMetadata &metadata);

/// The primary's ISO 21496-1 payload: the versions alone, which say that a gain map follows.
QByteArray isoVersionPayload();

/// The gain map JPEG's ISO 21496-1 payload: `metadata` as its fractions, applied in the base
/// picture's colours, one channel.
QByteArray isoMetadataPayload(const GainMapMetadata &metadata);

/// The primary's MPF payload (big-endian), indexing the primary of `primarySize` bytes at
/// offset 0 and the gain map JPEG of `gainMapSize` bytes at `gainMapOffset`, which counts from
/// the payload's TIFF header (4 bytes into it). Of one size for every value.
QByteArray mpfPayload(quint32 primarySize, quint32 gainMapSize, quint32 gainMapOffset);

/// The gain map JPEG `gainMapJpeg` with its XMP and ISO 21496-1 segments for `metadata` right
/// after its start-of-image marker; empty when it doesn't start with one.
QByteArray gainMapJpegWithMetadata(QByteArrayView gainMapJpeg, const GainMapMetadata &metadata);

/// Where the encoder wrote the primary's parts that completeUltraHdr() fills in, as positions
/// in the file.
struct UltraHdrPrimaryLayout {
    qint64 start = 0;      ///< of the primary's start-of-image marker
    qint64 xmpPayload = 0; ///< of primaryXmpPayload()'s first byte
    qint64 mpfPayload = 0; ///< of mpfPayload()'s first byte
};

/// Completes the Ultra HDR JPEG whose primary `file` holds as `layout` says, the primary ending
/// at `file`'s position: appends `gainMapJpeg` with its metadata segments for `metadata` there,
/// then rewrites the primary's XMP and MPF payloads with the sizes and offsets, and leaves the
/// position at the end. `file` must be seekable. Returns why `file` didn't take it, or why the
/// gain map can't be written (not a JPEG, metadata not GainMapMetadata::isPlausible()), or
/// nothing.
QString completeUltraHdr(QIODevice &file, const UltraHdrPrimaryLayout &layout,
                         QByteArrayView gainMapJpeg, const GainMapMetadata &metadata);
