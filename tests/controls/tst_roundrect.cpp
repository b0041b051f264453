#include "roundrect.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>

class TestRoundRect : public QObject {
    Q_OBJECT

private slots:
    // Each corner is a quadratic curve from r/2 before the corner to r/2 after it, with the
    // corner as control point. In coordinates u, v measured inward from the corner along its two
    // sides, that curve is sqrt(u) + sqrt(v) = sqrt(r/2): a point is inside exactly when it lies
    // beyond it. A rounding over r, or a circular arc, puts many sample points on the wrong side.
    void corners_data() {
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<double>("radius");
        QTest::addColumn<QPointF>("corner");
        QTest::addColumn<QPointF>("inward");
        const QRectF box(QPointF(10, 20), QPointF(110, 70));
        const QRectF track(QPointF(6, 10), QPointF(514, 14));
        for (const auto &[name, rect, radius] :
             {std::tuple{"default radius", box, 10.0}, std::tuple{"slider track", track, 2.0}}) {
            QTest::addRow("%s, top left", name)
                << rect << radius << rect.topLeft() << QPointF(1, 1);
            QTest::addRow("%s, top right", name)
                << rect << radius << rect.topRight() << QPointF(-1, 1);
            QTest::addRow("%s, bottom right", name)
                << rect << radius << rect.bottomRight() << QPointF(-1, -1);
            QTest::addRow("%s, bottom left", name)
                << rect << radius << rect.bottomLeft() << QPointF(1, -1);
        }
    }
    void corners() {
        QFETCH(QRectF, box);
        QFETCH(double, radius);
        QFETCH(QPointF, corner);
        QFETCH(QPointF, inward);
        const QPainterPath path =
            createRoundRectPath(box.left(), box.top(), box.right(), box.bottom(), radius);

        constexpr int steps = 24;
        const double boundary = std::sqrt(radius / 2);
        int checked = 0;
        for (int i = 0; i < steps; ++i) {
            for (int j = 0; j < steps; ++j) {
                const double u = (i + 0.5) * radius / steps;
                const double v = (j + 0.5) * radius / steps;
                const double distance = std::sqrt(u) + std::sqrt(v) - boundary;
                if (std::abs(distance) < 0.02 * boundary)
                    continue; // too close to the curve to tell
                const QPointF point(corner.x() + inward.x() * u, corner.y() + inward.y() * v);
                const bool inside = distance > 0;
                if (path.contains(point) != inside)
                    QFAIL(qPrintable(u"(%1, %2) should be %3"_qs.arg(point.x()).arg(point.y()).arg(
                        inside ? u"inside"_qs : u"outside"_qs)));
                ++checked;
            }
        }
        QVERIFY(checked > steps * steps / 2);
    }

    void reachesEverySide() {
        const QRectF box(QPointF(10, 20), QPointF(110, 70));
        const QPainterPath path =
            createRoundRectPath(box.left(), box.top(), box.right(), box.bottom());
        QCOMPARE(path.boundingRect(), box);
    }

    // The options go to the shape as they are: a fill without an outline, an outline without a
    // fill, or both.
    void drawingOptions_data() {
        QTest::addColumn<bool>("withFill");
        QTest::addColumn<bool>("withOutline");
        QTest::newRow("fill only") << true << false;
        QTest::newRow("outline only") << false << true;
        QTest::newRow("both") << true << true;
    }
    void drawingOptions() {
        QFETCH(bool, withFill);
        QFETCH(bool, withOutline);
        const QColor fill(Qt::red);
        const QColor outline(Qt::blue);
        const QColor background(Qt::white);
        QImage image(60, 40, QImage::Format_RGB32);
        image.fill(background);
        QPainter painter(&image);
        const QPen painterPen(Qt::green);
        painter.setPen(painterPen);
        DrawingOptions options;
        if (withFill)
            options.fill = fill;
        if (withOutline)
            options.outline = QPen(outline, 2);
        drawShape(painter, createRoundRectPath(10, 10, 50, 30, 4), options);
        QCOMPARE(painter.pen(), painterPen);
        painter.end();

        QCOMPARE(image.pixelColor(30, 20), withFill ? fill : background);
        QCOMPARE(image.pixelColor(30, 10), withOutline ? outline : withFill ? fill : background);
        QCOMPARE(image.pixelColor(3, 3), background);
    }
};

QTEST_GUILESS_MAIN(TestRoundRect)
#include "tst_roundrect.moc"
