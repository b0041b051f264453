#include "slidergeometry.h"

#include <QTest>

class TestSliderGeometry : public QObject {
    Q_OBJECT

private slots:
    void qualityAtX_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("quality");
        QTest::newRow("left of the canvas") << -30.0 << 520 << 50;
        QTest::newRow("left edge") << 0.0 << 520 << 50;
        QTest::newRow("track start") << 6.0 << 520 << 50;
        QTest::newRow("100") << 100.0 << 520 << 59;
        QTest::newRow("middle") << 260.0 << 520 << 75;
        QTest::newRow("one short of the end is cut") << 513.0 << 520 << 99;
        QTest::newRow("just short of the end is cut") << 513.99 << 520 << 99;
        QTest::newRow("track end") << 514.0 << 520 << 100;
        QTest::newRow("right of the canvas") << 700.0 << 520 << 100;
        QTest::newRow("fraction of a pixel") << 260.7 << 520 << 75;
        QTest::newRow("other width, middle") << 50.0 << 100 << 75;
        QTest::newRow("no room for a track") << 6.0 << 12 << 50;
        QTest::newRow("narrower than the insets") << 20.0 << 8 << 50;
    }
    void qualityAtX() {
        QFETCH(double, x);
        QFETCH(int, width);
        QFETCH(int, quality);
        QCOMPARE(::qualityAtX(x, width), quality);
    }

    void thumbX_data() {
        QTest::addColumn<int>("quality");
        QTest::addColumn<double>("x");
        QTest::newRow("50 at the track start") << 50 << 6.0;
        QTest::newRow("75 in the middle") << 75 << 260.0;
        QTest::newRow("95 between pixels") << 95 << 463.2;
        QTest::newRow("100 at the track end") << 100 << 514.0;
    }
    void thumbX() {
        QFETCH(int, quality);
        QFETCH(double, x);
        QCOMPARE(::thumbX(quality, 520), x);
    }

    void shapes_data() {
        QTest::addColumn<int>("quality");
        QTest::addColumn<QSize>("canvas");
        QTest::addColumn<QRectF>("track");
        QTest::addColumn<bool>("filled");
        QTest::addColumn<QRectF>("fill");
        QTest::addColumn<QRectF>("thumb");
        const QRectF track(QPointF(6, 10), QPointF(514, 14));
        QTest::newRow("95") << 95 << QSize(520, 24) << track << true
                            << QRectF(QPointF(6, 10), QPointF(463.2, 14))
                            << QRectF(QPointF(459.2, 8), QPointF(467.2, 16));
        QTest::newRow("50 has no fill") << 50 << QSize(520, 24) << track << false << QRectF()
                                        << QRectF(QPointF(2, 8), QPointF(10, 16));
        QTest::newRow("51 has a fill")
            << 51 << QSize(520, 24) << track << true << QRectF(QPointF(6, 10), QPointF(16.16, 14))
            << QRectF(QPointF(12.16, 8), QPointF(20.16, 16));
        QTest::newRow("100") << 100 << QSize(520, 24) << track << true << track
                             << QRectF(QPointF(510, 8), QPointF(518, 16));
        QTest::newRow("odd height rounds the middle down")
            << 50 << QSize(520, 25) << track << false << QRectF()
            << QRectF(QPointF(2, 8), QPointF(10, 16));
        QTest::newRow("narrowest drawn canvas")
            << 50 << QSize(10, 24) << QRectF(QPointF(6, 10), QPointF(4, 14)) << false << QRectF()
            << QRectF(QPointF(2, 8), QPointF(10, 16));
    }
    void shapes() {
        QFETCH(int, quality);
        QFETCH(QSize, canvas);
        QFETCH(QRectF, track);
        QFETCH(bool, filled);
        QFETCH(QRectF, fill);
        QFETCH(QRectF, thumb);
        const std::optional<SliderShapes> shapes = sliderShapes(quality, canvas);
        QVERIFY(shapes);
        QCOMPARE(shapes->track, track);
        QCOMPARE(shapes->fill.has_value(), filled);
        if (filled)
            QCOMPARE(*shapes->fill, fill);
        QCOMPARE(shapes->thumb, thumb);
    }

    void narrowCanvasHasNoShapes() { QVERIFY(!sliderShapes(95, QSize(9, 24))); }
};

QTEST_GUILESS_MAIN(TestSliderGeometry)
#include "tst_slidergeometry.moc"
