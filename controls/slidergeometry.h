#pragma once

#include "core/jpegquality.h"

#include <QRectF>
#include <QSize>

#include <optional>

// Where the quality slider's parts lie on its canvas, and which quality a pointer position picks.
// The track runs from the inset at the left to the inset at the right; its left end stands for
// the lowest quality, its right end for the highest.

/// The quality that a pointer at `x` picks on a canvas `canvasWidth` wide: x is clamped to the
/// track and the fraction is cut, never rounded up, so the highest quality needs the track's very
/// end. A canvas with no room for a track picks the lowest quality.
int qualityAtX(double x, int canvasWidth);

/// The thumb's centre for `quality`: a fraction of a pixel, not rounded.
double thumbX(int quality, int canvasWidth);

/// The parts of one drawing of the slider, each a box from corner to corner.
struct SliderShapes {
    QRectF track;
    std::optional<QRectF> fill; ///< only when the thumb is right of the track's start
    QRectF thumb;               ///< the box of the round thumb
};

/// The slider's parts at `quality` on a canvas of `canvasSize`; none when the canvas is too narrow
/// to show anything.
std::optional<SliderShapes> sliderShapes(int quality, QSize canvasSize);
