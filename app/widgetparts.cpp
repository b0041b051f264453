#include "widgetparts.h"

#include <QBoxLayout>
#include <QLabel>
#include <QScreen>

void fillBackground(QWidget *widget, const QColor &colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void setTextColour(QWidget *widget, const QColor &colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

QLabel *makeLabel(const QString &text, const QFont &font, const QColor &colour) {
    auto *label = new QLabel(text);
    label->setFont(font);
    setTextColour(label, colour);
    return label;
}

void stack(QBoxLayout *layout, QWidget *widget, int above, int below, Qt::Alignment alignment) {
    if (above > 0)
        layout->addSpacing(above);
    layout->addWidget(widget, 0, alignment);
    if (below > 0)
        layout->addSpacing(below);
}

QLabel *addLabel(QBoxLayout *layout, const QString &text, const QFont &font, const QColor &colour,
                 int above, int below) {
    QLabel *label = makeLabel(text, font, colour);
    stack(layout, label, above, below, Qt::AlignHCenter);
    return label;
}

QVBoxLayout *column(QWidget *widget, int marginH, int marginV) {
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(marginH, marginV, marginH, marginV);
    layout->setSpacing(0);
    return layout;
}

void centreOnScreen(QWidget *window) {
    const QRect screen = window->screen()->geometry();
    window->move(screen.x() + (screen.width() - window->width()) / 2,
                 screen.y() + (screen.height() - window->height()) / 2);
}
