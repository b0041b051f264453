#pragma once

#include "slidergeometry.h"

#include <QWidget>

/// The JPEG quality slider, drawn by the program itself: a thin rounded track, a gold fill from
/// its left end to the thumb and a small round thumb. A press of the left button or a drag picks
/// the quality under the pointer; a drag keeps working outside the widget. There is no keyboard
/// or wheel control. The widget is 24 pixels high, fills the width and shows the default pointer
/// until setInputEnabled(true) is first called.
class QualitySlider : public QWidget {
    Q_OBJECT

public:
    explicit QualitySlider(QWidget *parent = nullptr);

    /// The chosen quality, 50..100; 95 at first.
    int quality() const { return _quality; }
    /// Sets the quality, limited to 50..100, and redraws.
    void setQuality(int quality);

    /// While disabled, presses and drags change nothing; the pointer is the hand when enabled and
    /// the arrow when disabled.
    void setInputEnabled(bool enabled);

signals:
    /// The quality has changed, by the pointer or by setQuality().
    void qualityChanged(int quality);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void _update_slider_from_x(double x);

    int _quality = defaultQuality;
    bool _slider_disabled = false;
};
