#include "actionbutton.h"

#include <QSignalSpy>
#include <QTest>

class TestActionButton : public QObject {
    Q_OBJECT

private slots:
    void keysThatPressIt_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("clicked");
        QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << true;
        QTest::newRow("Enter on the keypad")
            << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << true;
        QTest::newRow("Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers() << true;
        QTest::newRow("Ctrl+Return")
            << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << false;
        QTest::newRow("a letter") << int(Qt::Key_A) << Qt::KeyboardModifiers() << false;
    }
    void keysThatPressIt() {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, clicked);
        ActionButton button(u"Select"_qs);
        QSignalSpy clicks(&button, &QPushButton::clicked);
        QTest::keyClick(&button, Qt::Key(key), modifiers);
        QTRY_COMPARE(clicks.size(), clicked ? 1 : 0);
        // Nothing comes later either.
        QTest::qWait(200);
        QCOMPARE(clicks.size(), clicked ? 1 : 0);
    }

    void aHeldKeyClicksOnce() {
        ActionButton button(u"Select"_qs);
        QSignalSpy clicks(&button, &QPushButton::clicked);
        for (const bool repeated : {false, true, true}) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), repeated);
            QCoreApplication::sendEvent(&button, &press);
        }
        QTRY_COMPARE(clicks.size(), 1);
        QTest::qWait(200);
        QCOMPARE(clicks.size(), 1);
    }
};

QTEST_MAIN(TestActionButton)
#include "tst_actionbutton.moc"
