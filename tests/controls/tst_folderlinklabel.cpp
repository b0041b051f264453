#include "controlstyle.h"
#include "folderlinklabel.h"

#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>

namespace {

void checkLook(const FolderLinkLabel &label, const QColor &colour, bool underlined) {
    QCOMPARE(label.palette().color(QPalette::WindowText), colour);
    QCOMPARE(label.font().family(), u"Arial"_qs);
    QCOMPARE(label.font().pointSize(), 9);
    QCOMPARE(label.font().underline(), underlined);
}

} // namespace

class TestFolderLinkLabel : public QObject {
    Q_OBJECT

private slots:
    void hoverLooksLikeALink() {
        FolderLinkLabel label;
        label.setText(u"📁 /home/ann/Photos"_qs);
        QCOMPARE(label.cursor().shape(), Qt::PointingHandCursor);
        checkLook(label, ControlStyle::gold_dark, false);

        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&label, &enter);
        checkLook(label, ControlStyle::gold, true);

        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&label, &leave);
        checkLook(label, ControlStyle::gold_dark, false);
    }

    void pressReportsLeftButtonOnly_data() {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<int>("clicks");
        QTest::newRow("left") << Qt::LeftButton << 1;
        QTest::newRow("right") << Qt::RightButton << 0;
        QTest::newRow("middle") << Qt::MiddleButton << 0;
    }
    void pressReportsLeftButtonOnly() {
        QFETCH(Qt::MouseButton, button);
        QFETCH(int, clicks);
        FolderLinkLabel label;
        QSignalSpy clicked(&label, &FolderLinkLabel::clicked);
        // The press alone acts, before any release.
        QTest::mousePress(&label, button);
        QCOMPARE(clicked.count(), clicks);
        QTest::mouseRelease(&label, button);
        QCOMPARE(clicked.count(), clicks);
    }
};

QTEST_MAIN(TestFolderLinkLabel)
#include "tst_folderlinklabel.moc"
