#include "qualityslider.h"

#include "controlstyle.h"
#include "roundrect.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

QualitySlider::QualitySlider(QWidget *parent)
    : QWidget(parent) {
    setFixedHeight(ControlStyle::sliderHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QPalette background = palette();
    background.setColor(QPalette::Window, ControlStyle::bg_color);
    setPalette(background);
    setAutoFillBackground(true);
}

void QualitySlider::setQuality(int quality) {
    quality = std::clamp(quality, minimumQuality, maximumQuality);
    if (quality == _quality)
        return;
    _quality = quality;
    update();
    emit qualityChanged(_quality);
}

void QualitySlider::setInputEnabled(bool enabled) {
    _slider_disabled = !enabled;
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void QualitySlider::paintEvent(QPaintEvent *) {
    const std::optional<SliderShapes> shapes = sliderShapes(_quality, size());
    if (!shapes)
        return;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto roundBar = [](const QRectF &box) {
        return createRoundRectPath(box.left(), box.top(), box.right(), box.bottom(),
                                   ControlStyle::trackCornerRadius);
    };
    drawShape(painter, roundBar(shapes->track), {ControlStyle::trackColor});
    if (shapes->fill)
        drawShape(painter, roundBar(*shapes->fill), {ControlStyle::gold});
    QPainterPath thumb;
    thumb.addEllipse(shapes->thumb);
    drawShape(painter, thumb,
              {ControlStyle::gold, QPen(ControlStyle::gold_dark, ControlStyle::thumbOutlineWidth)});
}

void QualitySlider::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        _update_slider_from_x(event->position().x());
}

void QualitySlider::mouseMoveEvent(QMouseEvent *event) {
    // Only a drag that began with a press here arrives: the widget pressed holds the mouse.
    if (event->buttons() & Qt::LeftButton)
        _update_slider_from_x(event->position().x());
}

void QualitySlider::_update_slider_from_x(double x) {
    if (_slider_disabled)
        return;
    setQuality(qualityAtX(x, width()));
}
