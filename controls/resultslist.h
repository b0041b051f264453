#pragma once

#include <QListWidget>

/// `text` with every line longer than `maxChars` broken into lines of at most that many: after
/// its last blank or path separator that fits, or else within the word.
QString toolTipLines(const QString &text, qsizetype maxChars = 72);

/// The results list: one selected row at a time, chosen with the left button only. A press
/// selects the row nearest the pointer (below the last row, the last row) and a drag moves the
/// selection along. Every release of the left button reports the row selected at that moment;
/// the second press of a double click reports that row as double-clicked without changing the
/// selection. Selecting with the keyboard reports nothing.
/// It sets its own font (Arial 9), text colour ("#4a5568") and flat selection colour (gold
/// light), and keeps the default list background. It draws no focus frame, and shortens a name
/// too long for it in the middle rather than scrolling sideways. A row's tooltip shows with its
/// long lines broken (toolTipLines()).
class ResultsList : public QListWidget {
    Q_OBJECT

public:
    explicit ResultsList(QWidget *parent = nullptr);

signals:
    void rowReleased(int row);
    void rowDoubleClicked(int row);

protected:
    bool viewportEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void selectRowNearest(int y);
    int selectedRow() const;
};
