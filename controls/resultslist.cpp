#include "resultslist.h"

#include "controlstyle.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace {

/// Paints rows without the focus frame, which the style draws as a tinted gradient bar over the
/// current row (row 0 once the list has focus, even with nothing selected) and over the
/// selection.
class NoFocusFrameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->state &= ~QStyle::State_HasFocus;
    }
};

// Where a line longer than `maxChars` breaks: after its last blank or separator within the limit.
qsizetype breakBefore(QStringView line, qsizetype maxChars) {
    for (qsizetype at = maxChars; at > 0; --at) {
        const QChar before = line[at - 1];
        if (before == u' ' || before == u'/' || before == u'\\')
            return at;
    }
    return maxChars;
}

} // namespace

QString toolTipLines(const QString &text, qsizetype maxChars) {
    QStringList lines;
    for (QStringView line : QStringView(text).split(u'\n')) {
        while (line.size() > maxChars) {
            const qsizetype at = breakBefore(line, maxChars);
            lines.append(line.first(at).trimmed().toString());
            line = line.sliced(at);
        }
        lines.append(line.toString());
    }
    return lines.join(u'\n');
}

ResultsList::ResultsList(QWidget *parent)
    : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(new NoFocusFrameDelegate(this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideMiddle);
    setFont(ControlStyle::arialFont(ControlStyle::listFontPointSize));
    QPalette colours = palette();
    colours.setColor(QPalette::Text, ControlStyle::listTextColor);
    colours.setColor(QPalette::Highlight, ControlStyle::gold_light);
    // A selected row keeps its dark text: white would barely show on the light gold.
    colours.setColor(QPalette::HighlightedText, ControlStyle::listTextColor);
    setPalette(colours);
}

// Qt shows a tooltip on one line however long it is: a failure's message with its path would
// reach across the screen.
bool ResultsList::viewportEvent(QEvent *event) {
    if (event->type() != QEvent::ToolTip)
        return QListWidget::viewportEvent(event);
    const auto *help = static_cast<QHelpEvent *>(event);
    const QListWidgetItem *row = itemAt(help->pos());
    if (row && !row->toolTip().isEmpty())
        QToolTip::showText(help->globalPos(), toolTipLines(row->toolTip()), viewport(),
                           visualItemRect(row));
    else
        QToolTip::hideText();
    return true;
}

// Only the left button selects: the others, which the base class would let select, do nothing.
void ResultsList::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        selectRowNearest(event->position().toPoint().y());
}

void ResultsList::mouseMoveEvent(QMouseEvent *event) {
    if (event->buttons() & Qt::LeftButton)
        selectRowNearest(event->position().toPoint().y());
    else
        QListWidget::mouseMoveEvent(event);
}

void ResultsList::mouseReleaseEvent(QMouseEvent *event) {
    const int row = selectedRow();
    if (event->button() == Qt::LeftButton && row >= 0)
        emit rowReleased(row);
}

void ResultsList::mouseDoubleClickEvent(QMouseEvent *event) {
    const int row = selectedRow();
    if (event->button() == Qt::LeftButton && row >= 0)
        emit rowDoubleClicked(row);
}

void ResultsList::selectRowNearest(int y) {
    if (count() == 0)
        return;
    // Rows line up on the left but may differ in width, so look along their common left edge.
    const QRect firstRow = visualItemRect(item(0));
    const QModelIndex hit = indexAt(QPoint(firstRow.left(), y));
    const int row = hit.isValid() ? hit.row() : (y < firstRow.top() ? 0 : count() - 1);
    setCurrentRow(row);
    scrollToItem(item(row));
}

int ResultsList::selectedRow() const {
    const QList<QListWidgetItem *> selected = selectedItems();
    return selected.isEmpty() ? -1 : row(selected.constFirst());
}
