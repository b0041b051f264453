#pragma once

#include <QtGlobal>

// The JPEG quality a user picks, in percent: the IJG scale that libjpeg takes.

inline constexpr int minimumQuality = 50;
inline constexpr int maximumQuality = 100;
inline constexpr int defaultQuality = 95;

/// Whether the program converts at `quality`.
constexpr bool isQuality(qint64 quality) {
    return quality >= minimumQuality && quality <= maximumQuality;
}
