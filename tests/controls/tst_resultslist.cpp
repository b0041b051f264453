#include "resultslist.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

namespace {

// Four rows of different widths, with empty space below the last one.
class ListFixture {
public:
    ListFixture() {
        list.addItems({u"✅ IMG_0001_with_a_long_name.jpg"_qs, u"✅ IMG_2.jpg"_qs, u"❌ IMG_3.heic"_qs,
                       u"⏳ IMG_4.heic"_qs});
        list.resize(300, 200);
        list.show();
        // The actions come in the order the list reports them.
        QObject::connect(&list, &ResultsList::rowReleased,
                         [this](int row) { log += u"released %1"_qs.arg(row); });
        QObject::connect(&list, &ResultsList::rowDoubleClicked,
                         [this](int row) { log += u"double-clicked %1"_qs.arg(row); });
    }

    QPoint rowCentre(int row) const { return list.visualItemRect(list.item(row)).center(); }
    QWidget *viewport() const { return list.viewport(); }

    ResultsList list;
    QStringList log;
};

/// The colours drawn at the right end of `row`, right of its text.
QSet<QRgb> rowColours(ListFixture &f, int row) {
    const QImage shot = f.viewport()->grab().toImage();
    const QRect rect = f.list.visualItemRect(f.list.item(row));
    QSet<QRgb> colours;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = shot.width() - 40; x < shot.width(); ++x)
            colours.insert(shot.pixel(x, y));
    }
    return colours;
}

} // namespace

class TestResultsList : public QObject {
    Q_OBJECT

private slots:
    void pressSelectsNearestRow_data() {
        QTest::addColumn<int>("pressedRow");
        QTest::addColumn<int>("yBelowRow");
        QTest::addColumn<bool>("atRightEdge");
        QTest::addColumn<int>("selected");
        QTest::newRow("first row") << 0 << 0 << false << 0;
        QTest::newRow("third row") << 2 << 0 << false << 2;
        QTest::newRow("short row, right of its text") << 1 << 0 << true << 1;
        QTest::newRow("below the last row") << 3 << 40 << false << 3;
    }
    void pressSelectsNearestRow() {
        QFETCH(int, pressedRow);
        QFETCH(int, yBelowRow);
        QFETCH(bool, atRightEdge);
        QFETCH(int, selected);
        ListFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.list));
        QPoint at = f.rowCentre(pressedRow) + QPoint(0, yBelowRow);
        if (atRightEdge)
            at.setX(f.viewport()->width() - 3);
        QTest::mousePress(f.viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(f.list.currentRow(), selected);
        QVERIFY(f.log.isEmpty());
        QTest::mouseRelease(f.viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(f.log, QStringList{u"released %1"_qs.arg(selected)});
    }

    void dragMovesSelection() {
        ListFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.list));
        QTest::mousePress(f.viewport(), Qt::LeftButton, {}, f.rowCentre(0));
        QTest::mouseMove(f.viewport(), f.rowCentre(2));
        QCOMPARE(f.list.currentRow(), 2);
        QTest::mouseMove(f.viewport(), QPoint(10, f.viewport()->height() + 30));
        QCOMPARE(f.list.currentRow(), 3);
        QTest::mouseMove(f.viewport(), f.rowCentre(1));
        QTest::mouseRelease(f.viewport(), Qt::LeftButton, {}, f.rowCentre(1));
        QCOMPARE(f.log, QStringList{u"released 1"_qs});
    }

    // The second press of a double click keeps the selection of the first, even on another row.
    void doubleClickActsOnFirstRow() {
        ListFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.list));
        QTest::mousePress(f.viewport(), Qt::LeftButton, {}, f.rowCentre(1));
        QTest::mouseRelease(f.viewport(), Qt::LeftButton, {}, f.rowCentre(1));
        QTest::mouseDClick(f.viewport(), Qt::LeftButton, {}, f.rowCentre(2));
        QTest::mouseRelease(f.viewport(), Qt::LeftButton, {}, f.rowCentre(2));
        QCOMPARE(f.log, (QStringList{u"released 1"_qs, u"double-clicked 1"_qs, u"released 1"_qs}));
        QCOMPARE(f.list.currentRow(), 1);
    }

    // The same through the window, where Qt itself turns the second press into a double click.
    void doubleClickFromWindow() {
        ListFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.list));
        QWindow *window = f.list.windowHandle();
        const QPoint at = f.viewport()->mapTo(&f.list, f.rowCentre(2));
        QTest::mouseDClick(window, Qt::LeftButton, {}, at);
        QCOMPARE(f.log, (QStringList{u"released 2"_qs, u"double-clicked 2"_qs, u"released 2"_qs}));
    }

    void otherButtonsDoNothing_data() {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::newRow("right") << Qt::RightButton;
        QTest::newRow("middle") << Qt::MiddleButton;
    }
    void otherButtonsDoNothing() {
        QFETCH(Qt::MouseButton, button);
        ListFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.list));
        f.list.setCurrentRow(1);
        QTest::mouseClick(f.viewport(), button, {}, f.rowCentre(2));
        QTest::mouseDClick(f.viewport(), button, {}, f.rowCentre(2));
        QCOMPARE(f.list.currentRow(), 1);
        QVERIFY(f.log.isEmpty());
    }

    void keyboardSelectionStartsNothing() {
        ListFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.list));
        f.list.setCurrentRow(0);
        QTest::keyClick(&f.list, Qt::Key_Down);
        QTest::keyClick(&f.list, Qt::Key_Down);
        QTest::keyClick(&f.list, Qt::Key_Space);
        QTest::keyClick(&f.list, Qt::Key_Return);
        QCOMPARE(f.list.currentRow(), 2);
        QVERIFY(f.log.isEmpty());
    }

    // The focus reaches the list as it does when the button above it is disabled mid-batch: by
    // tab, which makes the style mark the current row (row 0) although nothing is selected.
    void onlyTheSelectedRowIsMarkedAndFlat() {
        ListFixture f;
        QVERIFY(QTest::qWaitForWindowActive(&f.list));
        f.list.setFocus(Qt::TabFocusReason);
        QVERIFY(f.list.hasFocus());
        QCOMPARE(f.list.currentRow(), 0);
        QVERIFY(f.list.selectedItems().isEmpty());
        QCOMPARE(rowColours(f, 0), QSet<QRgb>{f.list.palette().color(QPalette::Base).rgb()});

        QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, f.rowCentre(1));
        QCOMPARE(rowColours(f, 1), QSet<QRgb>{QColor(u"#D4AF37"_qs).rgb()});
        QCOMPARE(rowColours(f, 0), QSet<QRgb>{f.list.palette().color(QPalette::Base).rgb()});
    }

    // The marks come from the colour-emoji font, not from a fallback that draws them in the text's
    // one colour.
    void marksAreInColour() {
        if (!QFontDatabase::families().contains(u"Noto Color Emoji"_qs))
            QSKIP("No colour-emoji font installed (fonts-noto-color-emoji)");
        ListFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.list));
        const QImage shot = f.viewport()->grab().toImage();
        const auto countPixels = [&](int row, auto isMarkColour) {
            const QRect rect = f.list.visualItemRect(f.list.item(row));
            int count = 0;
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                for (int x = rect.left(); x < rect.left() + rect.height() + 4; ++x)
                    count += isMarkColour(shot.pixelColor(x, y));
            }
            return count;
        };
        const int green = countPixels(0, [](const QColor &c) {
            return c.green() > 120 && c.green() > c.red() + 40 && c.green() > c.blue() + 40;
        });
        const int red = countPixels(2, [](const QColor &c) {
            return c.red() > 150 && c.red() > c.green() + 80 && c.red() > c.blue() + 80;
        });
        QVERIFY2(green > 20, qPrintable(QString::number(green)));
        QVERIFY2(red > 10, qPrintable(QString::number(red)));
    }

    void longNameAddsNoScrollBar() {
        ListFixture f;
        const QString longName = u"✅ IMG_"_qs + QString(120, u'x') + u"_end.jpg"_qs;
        f.list.addItem(longName);
        QVERIFY(QTest::qWaitForWindowExposed(&f.list));
        // No scroll bar of the default look appears below the list.
        QVERIFY(!f.list.horizontalScrollBar()->isVisible());
        QCOMPARE(f.viewport()->height(), f.list.contentsRect().height());
    }

    void toolTipLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("lines");
        QTest::newRow("short") << u"a.jpg"_qs << u"a.jpg"_qs;
        QTest::newRow("its own lines") << u"a.jpg\nno GPS."_qs << u"a.jpg\nno GPS."_qs;
        QTest::newRow("exactly as long as a line") << u"abcd efghi"_qs << u"abcd efghi"_qs;
        QTest::newRow("words") << u"Cannot read the photo now"_qs
                               << u"Cannot\nread the\nphoto now"_qs;
        QTest::newRow("a path") << u"/home/ann/Pictures/IMG.heic"_qs
                                << u"/home/ann/\nPictures/\nIMG.heic"_qs;
        QTest::newRow("a Windows path")
            << u"C:\\Users\\ann\\IMG.heic"_qs << u"C:\\Users\\\nann\\\nIMG.heic"_qs;
        QTest::newRow("one long word")
            << u"abcdefghijklmnopqrstuvw"_qs << u"abcdefghij\nklmnopqrst\nuvw"_qs;
    }
    void toolTipLines() {
        QFETCH(QString, text);
        QFETCH(QString, lines);
        QCOMPARE(::toolTipLines(text, 10), lines);
    }

    void longToolTipShowsOnSeveralLines() {
        ListFixture f;
        const QString path = u"/home/ann/"_qs + QString(200, u'x') + u"/IMG_3.heic"_qs;
        const QString failure = u"IMG_3.heic: Cannot open "_qs + path + u": Permission denied"_qs;
        f.list.item(2)->setToolTip(failure);
        QVERIFY(QTest::qWaitForWindowExposed(&f.list));
        const QPoint at = f.rowCentre(2);
        QHelpEvent help(QEvent::ToolTip, at, f.viewport()->mapToGlobal(at));
        QApplication::sendEvent(f.viewport(), &help);
        QTRY_VERIFY(QToolTip::isVisible());
        const QStringList shown = QToolTip::text().split(u'\n');
        QVERIFY(shown.size() > 3);
        for (const QString &line : shown)
            QVERIFY(line.size() <= 72);
        // Nothing of it is lost but the blanks where lines break.
        QCOMPARE(QString(QToolTip::text()).remove(u'\n').remove(u' '),
                 QString(failure).remove(u' '));
    }

    void emptyListReportsNothing() {
        ResultsList list;
        list.resize(300, 200);
        QSignalSpy released(&list, &ResultsList::rowReleased);
        QSignalSpy doubleClicked(&list, &ResultsList::rowDoubleClicked);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(released.count(), 0);
        QCOMPARE(doubleClicked.count(), 0);
    }
};

QTEST_MAIN(TestResultsList)
#include "tst_resultslist.moc"
