#pragma once

#include <QBrush>
#include <QPainterPath>
#include <QPen>

class QPainter;

/// The outline of a rounded rectangle from corner (x1, y1) to corner (x2, y2): a closed polygon
/// through twelve vertices (two on each side, `radius` from the corners, and the four corners),
/// smoothed so that every vertex is the control point of a quadratic curve from the midpoint of
/// the edge arriving at it to the midpoint of the edge leaving it. The sides stay straight and
/// each corner rounds off over radius / 2.
QPainterPath createRoundRectPath(double x1, double y1, double x2, double y2, double radius = 10);

/// How a shape is painted; each part left out paints nothing.
struct DrawingOptions {
    QBrush fill = Qt::NoBrush;
    QPen outline = Qt::NoPen;
};

/// Paints `shape` with `options`, leaving the painter's own pen and brush as they were.
void drawShape(QPainter &painter, const QPainterPath &shape, const DrawingOptions &options);
