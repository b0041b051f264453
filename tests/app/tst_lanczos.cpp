#include "lanczos.h"

#include <QTest>

class TestLanczos : public QObject {
    Q_OBJECT

private slots:
    void fitWithin_data() {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("fitted");
        const QSize logoBox(350, 220);
        QTest::newRow("square, height limits") << QSize(700, 700) << logoBox << QSize(220, 220);
        QTest::newRow("already inside stays") << QSize(100, 50) << logoBox << QSize(100, 50);
        QTest::newRow("exactly the box") << QSize(350, 220) << logoBox << QSize(350, 220);
        QTest::newRow("wide, width limits") << QSize(1400, 280) << logoBox << QSize(350, 70);
        QTest::newRow("only height too big") << QSize(300, 440) << logoBox << QSize(150, 220);
        QTest::newRow("only width too big") << QSize(700, 100) << logoBox << QSize(350, 50);
        QTest::newRow("thin line keeps a pixel") << QSize(7000, 1) << logoBox << QSize(350, 1);
    }
    void fitWithin() {
        QFETCH(QSize, image);
        QFETCH(QSize, box);
        QFETCH(QSize, fitted);
        QCOMPARE(::fitWithin(image, box), fitted);
    }

    void scaling_data() {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::newRow("logo shrunk") << QSize(700, 700) << QSize(220, 220);
        QTest::newRow("icon reduced") << QSize(48, 48) << QSize(16, 16);
        QTest::newRow("icon enlarged") << QSize(48, 48) << QSize(64, 64);
        QTest::newRow("same size") << QSize(48, 48) << QSize(48, 48);
        QTest::newRow("shrunk one way, enlarged the other") << QSize(90, 10) << QSize(30, 40);
    }
    // A flat colour must stay flat up to the borders: a filter that reads outside the image
    // as transparent darkens the edges.
    void scaling() {
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        for (const QColor colour : {QColor(0xB28E30), QColor(0x20, 0x40, 0x60, 0x80)}) {
            QImage source(from, QImage::Format_ARGB32);
            source.fill(colour);
            const QImage scaled = scaledLanczos(source, to);
            QCOMPARE(scaled.size(), to);
            const QImage straight = scaled.convertToFormat(QImage::Format_ARGB32);
            for (const QPoint p : {QPoint(0, 0), QPoint(to.width() / 2, to.height() / 2),
                                   QPoint(to.width() - 1, to.height() - 1)}) {
                const QColor got = straight.pixelColor(p);
                QVERIFY2(
                    qAbs(got.red() - colour.red()) <= 2 &&
                        qAbs(got.green() - colour.green()) <= 2 &&
                        qAbs(got.blue() - colour.blue()) <= 2 &&
                        qAbs(got.alpha() - colour.alpha()) <= 1,
                    qPrintable(
                        u"%1 at %2,%3"_qs.arg(got.name(QColor::HexArgb)).arg(p.x()).arg(p.y())));
            }
        }
    }

    // Sharp edges between white, black and transparency make the filter's negative lobes
    // overshoot differently in colour and alpha; the result must still be valid premultiplied.
    void ringingStaysPremultiplied_data() {
        QTest::addColumn<QSize>("to");
        QTest::newRow("reduced") << QSize(16, 16);
        QTest::newRow("enlarged") << QSize(64, 64);
    }
    void ringingStaysPremultiplied() {
        QFETCH(QSize, to);
        const QColor inks[] = {Qt::white, Qt::black, Qt::transparent};
        QImage pattern(48, 48, QImage::Format_ARGB32);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
                pattern.setPixelColor(x, y, inks[(x / 2 + y / 3) % 3]);
        const QImage scaled = scaledLanczos(pattern, to);
        QCOMPARE(scaled.format(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < scaled.height(); ++y)
            for (int x = 0; x < scaled.width(); ++x) {
                const QRgb p = scaled.pixel(x, y);
                QVERIFY2(qRed(p) <= qAlpha(p) && qGreen(p) <= qAlpha(p) && qBlue(p) <= qAlpha(p),
                         qPrintable(u"pixel %1,%2"_qs.arg(x).arg(y)));
            }
    }

    void nothingToScale() {
        QVERIFY(scaledLanczos(QImage(), QSize(16, 16)).isNull());
        QImage pixel(1, 1, QImage::Format_RGB32);
        pixel.fill(Qt::red);
        QVERIFY(scaledLanczos(pixel, QSize(0, 16)).isNull());
    }
};

QTEST_GUILESS_MAIN(TestLanczos)
#include "tst_lanczos.moc"
