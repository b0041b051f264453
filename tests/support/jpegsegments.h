#pragma once

#include <QByteArray>
#include <QByteArrayList>

// Reading and adding the marker segments of a JPEG file, for tests.

/// The payloads of the segments with `marker` (0xE1 for APP1, 0xDB for DQT, ...) before the
/// image data, in file order.
QByteArrayList jpegSegments(const QByteArray &jpeg, quint8 marker);

/// `jpeg` with one more segment right after its start-of-image marker.
QByteArray withJpegSegment(const QByteArray &jpeg, quint8 marker, const QByteArray &payload);

/// The ICC profile a JPEG carries in its APP2 segments, put together; empty when it has none.
QByteArray jpegIccProfile(const QByteArray &jpeg);
