#include "splashparts.h"

#include <QBoxLayout>
#include <QLabel>
#include <QScreen>

void fillBackground(QWidget *widget, QRgb color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QLabel *addLabel(QBoxLayout *layout, const QString &text, const QFont &font, QRgb color, int above,
                 int below) {
    auto *label = new QLabel(text);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    if (above > 0)
        layout->addSpacing(above);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    if (below > 0)
        layout->addSpacing(below);
    return label;
}

void centreOnScreen(QWidget *window) {
    const QRect screen = window->screen()->geometry();
    window->move(screen.x() + (screen.width() - window->width()) / 2,
                 screen.y() + (screen.height() - window->height()) / 2);
}
