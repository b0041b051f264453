#pragma once

#include <QLabel>

/// The output-folder line: a label in Arial 9 that acts like a link. It turns gold and underlined
/// while the pointer is over it, gold-dark and plain otherwise, shows the hand pointer, and
/// reports a press of the left button.
class FolderLinkLabel : public QLabel {
    Q_OBJECT

public:
    explicit FolderLinkLabel(QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void setHovered(bool hovered);
};
