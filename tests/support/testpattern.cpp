#include "testpattern.h"

#include <QColor>
#include <QPainter>
#include <QRect>

#include <array>
#include <cstdlib>

namespace {

struct Quadrant {
    const char16_t *name;
    QColor colour;
    int column; // 0 = left half, 1 = right half
    int row;    // 0 = top half, 1 = bottom half
};

const std::array<Quadrant, 4> quadrants{{
    {u"top left", QColor(200, 40, 40), 0, 0},
    {u"top right", QColor(40, 180, 60), 1, 0},
    {u"bottom left", QColor(40, 60, 200), 0, 1},
    {u"bottom right", QColor(220, 200, 40), 1, 1},
}};

QRect quadrantRect(QSize size, const Quadrant &quadrant) {
    const int halfWidth = size.width() / 2;
    const int halfHeight = size.height() / 2;
    return QRect(quadrant.column * halfWidth, quadrant.row * halfHeight,
                 quadrant.column == 0 ? halfWidth : size.width() - halfWidth,
                 quadrant.row == 0 ? halfHeight : size.height() - halfHeight);
}

bool near(const QColor &a, const QColor &b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QString rgbText(const QColor &colour) {
    return u"(%1, %2, %3)"_qs.arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

} // namespace

QImage testPattern(QSize size) {
    QImage image(size, QImage::Format_RGB888);
    QPainter painter(&image);
    for (const Quadrant &quadrant : quadrants)
        painter.fillRect(quadrantRect(size, quadrant), quadrant.colour);
    return image;
}

QString patternMismatch(const QImage &image, int tolerance) {
    QStringList differences;
    for (const Quadrant &quadrant : quadrants) {
        const QColor seen = image.pixelColor(quadrantRect(image.size(), quadrant).center());
        if (!near(seen, quadrant.colour, tolerance)) {
            differences.append(u"%1 is %2, expected %3"_qs.arg(
                QString::fromUtf16(quadrant.name), rgbText(seen), rgbText(quadrant.colour)));
        }
    }
    return differences.join(u"; "_qs);
}
