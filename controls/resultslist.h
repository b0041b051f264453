#pragma once

#include <QListWidget>

/// The results list: one selected row at a time, chosen with the left button only. A press
/// selects the row nearest the pointer (below the last row, the last row) and a drag moves the
/// selection along. Every release of the left button reports the row selected at that moment;
/// the second press of a double click reports that row as double-clicked without changing the
/// selection. Selecting with the keyboard reports nothing.
/// It sets its own font (Arial 9), text colour ("#4a5568") and flat selection colour (gold
/// light), and keeps the default list background. It draws no focus frame, and shortens a name
/// too long for it in the middle rather than scrolling sideways.
class ResultsList : public QListWidget {
    Q_OBJECT

public:
    explicit ResultsList(QWidget *parent = nullptr);

signals:
    void rowReleased(int row);
    void rowDoubleClicked(int row);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void selectRowNearest(int y);
    int selectedRow() const;
};
