#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// The fixtures' picture: four flat quadrants in four distinct colours, so that any turn, mirror
// or channel swap of the image shows.

/// The pattern at `size`, in QImage::Format_RGB888.
QImage testPattern(QSize size);

/// Empty when `image` shows the pattern upright (the middle of every quadrant within `tolerance`
/// per channel); otherwise a description of what differs.
QString patternMismatch(const QImage &image, int tolerance = 40);
