#include "slidergeometry.h"

#include "controlstyle.h"

#include <algorithm>

using ControlStyle::sliderInset;

namespace {

double trackWidth(int canvasWidth) {
    return canvasWidth - 2 * sliderInset;
}

} // namespace

int qualityAtX(double x, int canvasWidth) {
    const double width = trackWidth(canvasWidth);
    if (width <= 0)
        return minimumQuality;
    const double clampedX = std::clamp(x, sliderInset, canvasWidth - sliderInset);
    const double fraction = (clampedX - sliderInset) / width;
    const auto quality =
        static_cast<int>(minimumQuality + fraction * (maximumQuality - minimumQuality));
    return std::clamp(quality, minimumQuality, maximumQuality);
}

double thumbX(int quality, int canvasWidth) {
    const double fraction = double(quality - minimumQuality) / (maximumQuality - minimumQuality);
    return sliderInset + fraction * trackWidth(canvasWidth);
}

std::optional<SliderShapes> sliderShapes(int quality, QSize canvasSize) {
    const int width = canvasSize.width();
    if (width < ControlStyle::sliderMinimumDrawnWidth)
        return std::nullopt;

    const int trackY = canvasSize.height() / 2; // a whole pixel row, rounded down
    const double halfTrack = ControlStyle::trackHeight / 2;
    const double top = trackY - halfTrack;
    const double bottom = trackY + halfTrack;
    const double x = thumbX(quality, width);
    const double r = ControlStyle::thumbRadius;

    SliderShapes shapes{
        QRectF(QPointF(sliderInset, top), QPointF(width - sliderInset, bottom)),
        std::nullopt,
        QRectF(QPointF(x - r, trackY - r), QPointF(x + r, trackY + r)),
    };
    if (x > sliderInset)
        shapes.fill = QRectF(QPointF(sliderInset, top), QPointF(x, bottom));
    return shapes;
}
