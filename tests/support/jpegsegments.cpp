#include "jpegsegments.h"

#include <QtEndian>

namespace {

constexpr quint8 startOfScan = 0xDA;

} // namespace

QByteArrayList jpegSegments(const QByteArray &jpeg, quint8 marker) {
    QByteArrayList payloads;
    qsizetype pos = 2; // after the start-of-image marker
    while (pos + 4 <= jpeg.size() && quint8(jpeg[pos]) == 0xFF) {
        const quint8 found = quint8(jpeg[pos + 1]);
        if (found == startOfScan)
            break;
        const qsizetype length = qFromBigEndian<quint16>(jpeg.constData() + pos + 2);
        if (found == marker)
            payloads.append(jpeg.mid(pos + 4, length - 2));
        pos += 2 + length;
    }
    return payloads;
}

QByteArray withJpegSegment(const QByteArray &jpeg, quint8 marker, const QByteArray &payload) {
    QByteArray header("\xFF\0\0\0", 4);
    header[1] = char(marker);
    qToBigEndian(quint16(payload.size() + 2), header.data() + 2);
    return jpeg.left(2) + header + payload + jpeg.mid(2);
}

QByteArray jpegIccProfile(const QByteArray &jpeg) {
    // Each segment: "ICC_PROFILE\0", its number (from 1) and the count, then its part.
    const QByteArray tag("ICC_PROFILE\0", 12);
    QByteArrayList parts;
    for (const QByteArray &segment : jpegSegments(jpeg, 0xE2)) {
        if (!segment.startsWith(tag) || segment.size() < 14)
            continue;
        const int number = quint8(segment[12]);
        if (parts.size() < number)
            parts.resize(number);
        parts[number - 1] = segment.mid(14);
    }
    return parts.join();
}
