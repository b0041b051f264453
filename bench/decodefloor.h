#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

/// How fast one HEVC decoder of libheif decoded a photo, and to what.
struct DecoderTime {
    QString decoder;    ///< libheif's id for it, or "libavcodec"
    double seconds;     ///< the fastest of the runs; negative when it failed
    QByteArray picture; ///< a digest of the decoded samples; empty: as stored, before a turn
};

/// Times libheif alone on `content`: parsing the file and decoding its primary image to the
/// layout it is coded in, converting nothing, with the tile threads the converter uses. Each HEVC
/// decoder libheif has runs `runs` times, taking turns, and so does the converter's own decoding
/// with ffmpeg's decoder (decodeHevcItem(), "libavcodec"), which leaves a grid's tiles apart; the
/// fastest run of each counts. The list starts with libheif's own choice. Given `only`, just that
/// decoder runs.
QList<DecoderTime> timeDecoders(const QByteArray &content, int runs, const QString &only = {});
