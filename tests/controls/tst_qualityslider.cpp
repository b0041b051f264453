#include "controlstyle.h"
#include "qualityslider.h"

#include <QSignalSpy>
#include <QTest>

namespace {

constexpr int sliderLeft = 40;
constexpr int sliderTop = 20;

// A window with room around a 520-pixel slider, so the pointer can press beside it and drag
// beyond both of its ends. Events go through the window, as a real pointer's do.
class SliderWindow {
public:
    SliderWindow()
        : slider(&window) {
        window.resize(640, 64);
        slider.setGeometry(sliderLeft, sliderTop, 520, ControlStyle::sliderHeight);
        window.show();
    }

    void press(int sliderX, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mousePress(handle(), button, {}, at(sliderX));
    }
    void pressBeside() { QTest::mousePress(handle(), Qt::LeftButton, {}, QPoint(10, 5)); }
    void move(int sliderX) { QTest::mouseMove(handle(), at(sliderX)); }
    void release(int sliderX, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseRelease(handle(), button, {}, at(sliderX));
    }

    QWidget window;
    QualitySlider slider;

private:
    QWindow *handle() const { return window.windowHandle(); }
    static QPoint at(int sliderX) { return {sliderLeft + sliderX, sliderTop + 12}; }
};

} // namespace

class TestQualitySlider : public QObject {
    Q_OBJECT

private slots:
    void startsAt95WithInheritedPointer() {
        QualitySlider slider;
        QCOMPARE(slider.quality(), 95);
        QVERIFY(!slider.testAttribute(Qt::WA_SetCursor));
        QCOMPARE(slider.cursor().shape(), Qt::ArrowCursor);
    }

    void pressPicksQuality_data() {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("quality");
        QTest::newRow("inset") << 3 << 50;
        QTest::newRow("track start") << 6 << 50;
        QTest::newRow("100") << 100 << 59;
        QTest::newRow("middle") << 260 << 75;
        QTest::newRow("one short of the end") << 513 << 99;
        QTest::newRow("track end") << 514 << 100;
        QTest::newRow("right inset") << 518 << 100;
    }
    void pressPicksQuality() {
        QFETCH(int, x);
        QFETCH(int, quality);
        SliderWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QSignalSpy changed(&w.slider, &QualitySlider::qualityChanged);
        w.press(x);
        w.release(x);
        QCOMPARE(w.slider.quality(), quality);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toInt(), quality);
    }

    void dragFollowsPointerBeyondBothEnds() {
        SliderWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.press(260);
        QCOMPARE(w.slider.quality(), 75);
        w.move(100);
        QCOMPARE(w.slider.quality(), 59);
        w.move(-30);
        QCOMPARE(w.slider.quality(), 50);
        w.move(590);
        QCOMPARE(w.slider.quality(), 100);
        w.release(590);
        w.move(260);
        QCOMPARE(w.slider.quality(), 100);
    }

    void dragBegunElsewhereIsIgnored() {
        SliderWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QSignalSpy changed(&w.slider, &QualitySlider::qualityChanged);
        w.pressBeside();
        w.move(100);
        w.release(100);
        QCOMPARE(w.slider.quality(), 95);
        QCOMPARE(changed.count(), 0);
    }

    void otherButtonsAreIgnored() {
        SliderWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.press(100, Qt::RightButton);
        w.move(260);
        w.release(260, Qt::RightButton);
        QCOMPARE(w.slider.quality(), 95);
    }

    void disabledSliderIgnoresPressAndDrag() {
        SliderWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.slider.setInputEnabled(false);
        const QImage before = w.slider.grab().toImage();
        QSignalSpy changed(&w.slider, &QualitySlider::qualityChanged);
        w.press(100);
        w.move(260);
        w.release(260);
        QCOMPARE(w.slider.quality(), 95);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(w.slider.grab().toImage(), before);

        w.slider.setInputEnabled(true);
        w.press(100);
        w.release(100);
        QCOMPARE(w.slider.quality(), 59);
    }

    void pointerFollowsInputState() {
        QualitySlider slider;
        slider.setInputEnabled(true);
        QCOMPARE(slider.cursor().shape(), Qt::PointingHandCursor);
        slider.setInputEnabled(false);
        QCOMPARE(slider.cursor().shape(), Qt::ArrowCursor);
        slider.setInputEnabled(true);
        QCOMPARE(slider.cursor().shape(), Qt::PointingHandCursor);
    }

    void setQualityLimitsAndReports() {
        QualitySlider slider;
        QSignalSpy changed(&slider, &QualitySlider::qualityChanged);
        slider.setQuality(120);
        slider.setQuality(100);
        slider.setQuality(10);
        QCOMPARE(slider.quality(), 50);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0).at(0).toInt(), 100);
        QCOMPARE(changed.at(1).at(0).toInt(), 50);
    }

    // Pixels well inside one part, at the track's middle row unless said otherwise.
    void drawing_data() {
        QTest::addColumn<int>("quality");
        QTest::addColumn<QPoint>("pixel");
        QTest::addColumn<QColor>("colour");
        const QColor bg = ControlStyle::bg_color;
        const QColor gold = ControlStyle::gold;
        const QColor track = ControlStyle::trackColor;
        QTest::newRow("95: left of the track") << 95 << QPoint(0, 12) << bg;
        QTest::newRow("95: fill") << 95 << QPoint(260, 12) << gold;
        QTest::newRow("95: thumb") << 95 << QPoint(463, 12) << gold;
        QTest::newRow("95: track right of the thumb") << 95 << QPoint(490, 12) << track;
        QTest::newRow("95: right of the track") << 95 << QPoint(519, 12) << bg;
        QTest::newRow("95: above the track") << 95 << QPoint(260, 8) << bg;
        QTest::newRow("95: below the thumb") << 95 << QPoint(463, 18) << bg;
        QTest::newRow("50: thumb at the track start") << 50 << QPoint(6, 12) << gold;
        QTest::newRow("50: no fill") << 50 << QPoint(20, 12) << track;
        QTest::newRow("100: fill to the end") << 100 << QPoint(505, 12) << gold;
        QTest::newRow("100: thumb at the track end") << 100 << QPoint(514, 12) << gold;
    }
    void drawing() {
        QFETCH(int, quality);
        QFETCH(QPoint, pixel);
        QFETCH(QColor, colour);
        QualitySlider slider;
        slider.resize(520, ControlStyle::sliderHeight);
        slider.setQuality(quality);
        QCOMPARE(slider.grab().toImage().pixelColor(pixel), colour);
    }

    // At 95 the thumb's box is 459.2..467.2 by 8..16 and its outline is 1 pixel wide. The pixel
    // where the left edge runs is mostly outline, darker than the gold inside; the pixel just
    // above the top edge is partly covered, so smoothing blends it with the background.
    void thumbHasSmoothDarkOutline() {
        QualitySlider slider;
        slider.resize(520, ControlStyle::sliderHeight);
        const QImage image = slider.grab().toImage();
        const QColor edge = image.pixelColor(459, 12);
        QVERIFY2(edge.red() < 165, qPrintable(edge.name()));
        const QColor aboveTop = image.pixelColor(463, 7);
        QVERIFY2(aboveTop.red() > ControlStyle::gold_dark.red() + 10 &&
                     aboveTop.red() < ControlStyle::bg_color.red() - 10,
                 qPrintable(aboveTop.name()));
    }

    void narrowCanvas_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("empty");
        QTest::newRow("9 pixels") << 9 << true;
        QTest::newRow("10 pixels") << 10 << false;
    }
    void narrowCanvas() {
        QFETCH(int, width);
        QFETCH(bool, empty);
        QualitySlider slider;
        slider.resize(width, ControlStyle::sliderHeight);
        const QImage image = slider.grab().toImage();
        QImage uniform(image.size(), image.format());
        uniform.fill(ControlStyle::bg_color);
        QCOMPARE(image == uniform, empty);
    }
};

QTEST_MAIN(TestQualitySlider)
#include "tst_qualityslider.moc"
