#pragma once

#include <QString>
#include <Qt>

class QBoxLayout;
class QColor;
class QFont;
class QLabel;
class QVBoxLayout;
class QWidget;

// Building blocks shared by the program's windows, whose children are stacked from the top with
// explicit space above and below each.

/// Fills `widget`'s background with `colour`; its labels show it through.
void fillBackground(QWidget *widget, const QColor &colour);

/// Sets the colour of `widget`'s text.
void setTextColour(QWidget *widget, const QColor &colour);

/// A label in `font` and `colour`.
QLabel *makeLabel(const QString &text, const QFont &font, const QColor &colour);

/// Adds `widget` below the widgets already in `layout`, with `above` and `below` pixels of space.
void stack(QBoxLayout *layout, QWidget *widget, int above, int below, Qt::Alignment alignment = {});

/// Adds a horizontally centred label to `layout`, with `above` and `below` pixels of space.
QLabel *addLabel(QBoxLayout *layout, const QString &text, const QFont &font, const QColor &colour,
                 int above = 0, int below = 0);

/// A vertical layout on `widget` with no spacing of its own and the given inner margins.
QVBoxLayout *column(QWidget *widget, int marginH = 0, int marginV = 0);

/// Moves the top-level `window` to the centre of its screen.
void centreOnScreen(QWidget *window);
