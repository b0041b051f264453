#include "jpeg/ultrahdr.h"

#include <QIODevice>
#include <QtEndian>

#include <cmath>
#include <limits>

namespace {

constexpr QByteArrayView startOfImage("\xFF\xD8", 2);
constexpr char app1 = char(0xE1);
constexpr char app2 = char(0xE2);

// The one version of Ultra HDR's hdrgm properties.
constexpr char hdrgmVersion[] = "1.0";

// The widest decimal 32-bit number: the XMP's gain map length is padded to it.
constexpr qsizetype maxLengthDigits = 10;

// ISO 21496-1's fractions over one denominator, as iPhones write them: six decimals are finer
// than an 8-bit gain map's steps, and numerators stay far from overflowing at maxGainLog2.
constexpr qint64 isoDenominator = 1'000'000;
constexpr quint8 isoUseBaseColourSpace = 0x40; // flags: bit 7 multi-channel, bit 6 base colours

// MPF (CIPA DC-007): an index IFD with the version, the number of pictures and their entries.
constexpr quint16 mpfVersionTag = 0xB000;
constexpr quint16 mpfPicturesTag = 0xB001;
constexpr quint16 mpfEntriesTag = 0xB002;
constexpr quint16 tiffLong = 4;
constexpr quint16 tiffUndefined = 7;
constexpr quint32 mpfPictures = 2;
constexpr quint32 mpfEntrySize = 16;
constexpr quint32 mpfPrimaryAttribute = 0x030000; // baseline MP primary image, JPEG
constexpr qsizetype mpfTiffHeaderPos = 4;         // after "MPF\0"

QByteArray number(double value) {
    return QByteArray::number(value, 'g', 9);
}

void appendU16(QByteArray &bytes, quint16 value) {
    char be[2];
    qToBigEndian(value, be);
    bytes.append(be, 2);
}

void appendU32(QByteArray &bytes, quint32 value) {
    char be[4];
    qToBigEndian(value, be);
    bytes.append(be, 4);
}

// `value` as ISO 21496-1's numerator and denominator.
void appendFraction(QByteArray &bytes, double value) {
    appendU32(bytes, quint32(qint32(std::llround(value * isoDenominator))));
    appendU32(bytes, quint32(isoDenominator));
}

void appendEntry(QByteArray &bytes, quint16 tag, quint16 type, quint32 count, quint32 value) {
    appendU16(bytes, tag);
    appendU16(bytes, type);
    appendU32(bytes, count);
    appendU32(bytes, value);
}

void appendSegment(QByteArray &bytes, char marker, const QByteArray &payload) {
    bytes.append(char(0xFF));
    bytes.append(marker);
    appendU16(bytes, quint16(payload.size() + 2));
    bytes.append(payload);
}

// Writes `bytes` at `pos` of `file`; returns why it couldn't, or nothing.
QString writeAt(QIODevice &file, qint64 pos, QByteArrayView bytes) {
    if (!file.seek(pos))
        return file.errorString();
    const qint64 written = file.write(bytes.data(), bytes.size());
    if (written == bytes.size())
        return {};
    return written < 0 ? file.errorString()
                       : u"only %1 of %2 bytes were written"_qs.arg(written).arg(bytes.size());
}

} // namespace

QByteArray primaryXmpPayload(quint32 gainMapLength) {
    const QByteArray length = QByteArray::number(gainMapLength);
    // Spaces after the attribute keep the payload's size, whatever the length's digits.
    return xmpSignature.toByteArray() +
           R"(<x:xmpmeta xmlns:x="adobe:ns:meta/">)"
           R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
           R"(<rdf:Description rdf:about="")"
           R"( xmlns:Container="http://ns.google.com/photos/1.0/container/")"
           R"( xmlns:Item="http://ns.google.com/photos/1.0/container/item/")"
           R"( xmlns:hdrgm="http://ns.adobe.com/hdr-gain-map/1.0/")"
           R"( hdrgm:Version=")" +
           hdrgmVersion +
           R"("><Container:Directory><rdf:Seq>)"
           R"(<rdf:li rdf:parseType="Resource">)"
           R"(<Container:Item Item:Semantic="Primary" Item:Mime="image/jpeg"/></rdf:li>)"
           R"(<rdf:li rdf:parseType="Resource">)"
           R"(<Container:Item Item:Semantic="GainMap" Item:Mime="image/jpeg" Item:Length=")" +
           length + '"' + QByteArray(maxLengthDigits - length.size(), ' ') +
           R"(/></rdf:li></rdf:Seq></Container:Directory></rdf:Description></rdf:RDF>)"
           R"(</x:xmpmeta>)";
}

QByteArray gainMapXmpPayload(const GainMapMetadata &metadata) {
    return xmpSignature.toByteArray() +
           R"(<x:xmpmeta xmlns:x="adobe:ns:meta/">)"
           R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
           R"(<rdf:Description rdf:about="" xmlns:hdrgm="http://ns.adobe.com/hdr-gain-map/1.0/")"
           R"( hdrgm:Version=")" +
           hdrgmVersion + R"(" hdrgm:GainMapMin=")" + number(metadata.gainMapMinLog2) +
           R"(" hdrgm:GainMapMax=")" + number(metadata.gainMapMaxLog2) + R"(" hdrgm:Gamma=")" +
           number(metadata.gamma) + R"(" hdrgm:OffsetSDR=")" + number(metadata.offsetSdr) +
           R"(" hdrgm:OffsetHDR=")" + number(metadata.offsetHdr) + R"(" hdrgm:HDRCapacityMin=")" +
           number(metadata.hdrCapacityMinLog2) + R"(" hdrgm:HDRCapacityMax=")" +
           number(metadata.hdrCapacityMaxLog2) +
           R"(" hdrgm:BaseRenditionIsHDR="False"/></rdf:RDF></x:xmpmeta>)";
}

QByteArray isoVersionPayload() {
    QByteArray payload = isoGainMapSignature.toByteArray();
    appendU16(payload, 0); // the version a reader needs
    appendU16(payload, 0); // the writer's
    return payload;
}

QByteArray isoMetadataPayload(const GainMapMetadata &metadata) {
    QByteArray payload = isoVersionPayload();
    payload.append(char(isoUseBaseColourSpace));
    // The base picture is the SDR one: its headroom is the lower capacity.
    appendFraction(payload, metadata.hdrCapacityMinLog2);
    appendFraction(payload, metadata.hdrCapacityMaxLog2);
    appendFraction(payload, metadata.gainMapMinLog2);
    appendFraction(payload, metadata.gainMapMaxLog2);
    appendFraction(payload, metadata.gamma);
    appendFraction(payload, metadata.offsetSdr);
    appendFraction(payload, metadata.offsetHdr);
    return payload;
}

QByteArray mpfPayload(quint32 primarySize, quint32 gainMapSize, quint32 gainMapOffset) {
    constexpr quint16 tags = 3;
    constexpr quint32 indexIfd = 8; // right after the TIFF header
    constexpr quint32 entriesAt = indexIfd + 2 + tags * 12 + 4;
    QByteArray payload = mpfSignature.toByteArray();
    payload.append("MM\0\x2A", 4); // big-endian TIFF header
    appendU32(payload, indexIfd);
    appendU16(payload, tags);
    appendU16(payload, mpfVersionTag);
    appendU16(payload, tiffUndefined);
    appendU32(payload, 4);
    payload.append("0100");
    appendEntry(payload, mpfPicturesTag, tiffLong, 1, mpfPictures);
    appendEntry(payload, mpfEntriesTag, tiffUndefined, mpfPictures * mpfEntrySize, entriesAt);
    appendU32(payload, 0); // no further IFD
    for (const auto &[attribute, size, offset] :
         {std::tuple{mpfPrimaryAttribute, primarySize, quint32(0)},
          std::tuple{quint32(0), gainMapSize, gainMapOffset}}) {
        appendU32(payload, attribute);
        appendU32(payload, size);
        appendU32(payload, offset);
        appendU32(payload, 0); // no dependent pictures
    }
    return payload;
}

QByteArray gainMapJpegWithMetadata(QByteArrayView gainMapJpeg, const GainMapMetadata &metadata) {
    if (!gainMapJpeg.startsWith(startOfImage))
        return {};
    QByteArray jpeg = startOfImage.toByteArray();
    appendSegment(jpeg, app1, gainMapXmpPayload(metadata));
    appendSegment(jpeg, app2, isoMetadataPayload(metadata));
    jpeg.append(gainMapJpeg.sliced(startOfImage.size()));
    return jpeg;
}

QString completeUltraHdr(QIODevice &file, const UltraHdrPrimaryLayout &layout,
                         QByteArrayView gainMapJpeg, const GainMapMetadata &metadata) {
    // Readers turn such values away, or worse.
    if (!metadata.isPlausible())
        return u"the gain map's metadata is out of range"_qs;
    const qint64 primaryEnd = file.pos();
    const QByteArray gainMap = gainMapJpegWithMetadata(gainMapJpeg, metadata);
    if (gainMap.isEmpty())
        return u"the gain map is no JPEG"_qs;
    const qint64 gainMapOffset = primaryEnd - (layout.mpfPayload + mpfTiffHeaderPos);
    constexpr qint64 limit = std::numeric_limits<quint32>::max();
    if (primaryEnd - layout.start > limit || gainMapOffset > limit || gainMap.size() > limit)
        return u"the JPEG is too large for its index of pictures"_qs;
    QString failure = writeAt(file, primaryEnd, gainMap);
    if (failure.isEmpty())
        failure = writeAt(file, layout.xmpPayload, primaryXmpPayload(quint32(gainMap.size())));
    if (failure.isEmpty()) {
        failure = writeAt(file, layout.mpfPayload,
                          mpfPayload(quint32(primaryEnd - layout.start), quint32(gainMap.size()),
                                     quint32(gainMapOffset)));
    }
    if (failure.isEmpty() && !file.seek(primaryEnd + gainMap.size()))
        failure = file.errorString();
    return failure;
}
