#include "roundrect.h"

#include <QPainter>

#include <array>

QPainterPath createRoundRectPath(double x1, double y1, double x2, double y2, double radius) {
    const double r = radius;
    // Clockwise from the top side: each line is a side's two vertices and the corner after it.
    // clang-format off
    const std::array<QPointF, 12> vertices{{
        {x1 + r, y1}, {x2 - r, y1}, {x2, y1},
        {x2, y1 + r}, {x2, y2 - r}, {x2, y2},
        {x2 - r, y2}, {x1 + r, y2}, {x1, y2},
        {x1, y2 - r}, {x1, y1 + r}, {x1, y1},
    }};
    // clang-format on
    const auto midpoint = [](QPointF a, QPointF b) {
        return (a + b) / 2;
    };

    QPainterPath path(midpoint(vertices.back(), vertices.front()));
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const QPointF &next = vertices[(i + 1) % vertices.size()];
        path.quadTo(vertices[i], midpoint(vertices[i], next));
    }
    path.closeSubpath();
    return path;
}

void drawShape(QPainter &painter, const QPainterPath &shape, const DrawingOptions &options) {
    painter.fillPath(shape, options.fill);
    painter.strokePath(shape, options.outline);
}
