#pragma once

#include <QRgb>
#include <QString>

class QBoxLayout;
class QFont;
class QLabel;
class QWidget;

// Building blocks shared by both splash screens.

/// Fills `widget`'s background with `color`; its labels show it through.
void fillBackground(QWidget *widget, QRgb color);

/// Adds a horizontally centred label to `layout`, with `above` and `below` pixels of space.
QLabel *addLabel(QBoxLayout *layout, const QString &text, const QFont &font, QRgb color,
                 int above = 0, int below = 0);

/// Moves the top-level `window` to the centre of its screen.
void centreOnScreen(QWidget *window);
