#include "folderlinklabel.h"

#include "controlstyle.h"

#include <QMouseEvent>

FolderLinkLabel::FolderLinkLabel(QWidget *parent)
    : QLabel(parent) {
    setCursor(Qt::PointingHandCursor);
    setHovered(false);
}

void FolderLinkLabel::enterEvent(QEnterEvent *event) {
    setHovered(true);
    QLabel::enterEvent(event);
}

void FolderLinkLabel::leaveEvent(QEvent *event) {
    setHovered(false);
    QLabel::leaveEvent(event);
}

void FolderLinkLabel::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        emit clicked();
    else
        QLabel::mousePressEvent(event);
}

void FolderLinkLabel::setHovered(bool hovered) {
    QFont linkFont = ControlStyle::arialFont(ControlStyle::folderFontPointSize);
    linkFont.setUnderline(hovered);
    setFont(linkFont);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, hovered ? ControlStyle::gold : ControlStyle::gold_dark);
    setPalette(colours);
}
