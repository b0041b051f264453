#include "colour/hdrtonemap.h"

#include <QTest>

#include <cmath>

class TestHdrToneMap : public QObject {
    Q_OBJECT

private slots:
    // Levels that ITU-R BT.2408 and SMPTE ST 2084 tabulate.
    void pqLevels_data() {
        QTest::addColumn<double>("coded");
        QTest::addColumn<double>("nits");
        QTest::newRow("black") << 0.0 << 0.0;
        QTest::newRow("100 cd/m², SDR's white") << 0.5081 << 100.0;
        QTest::newRow("203 cd/m², reference white: 58%") << 0.5806 << 203.0;
        QTest::newRow("1000 cd/m²: 75%") << 0.7518 << 1000.0;
        QTest::newRow("peak") << 1.0 << 10000.0;
    }
    void pqLevels() {
        QFETCH(double, coded);
        QFETCH(double, nits);
        const double decoded = pqToNits(coded);
        QVERIFY2(std::abs(decoded - nits) <= 0.002 * nits + 1e-9,
                 qPrintable(u"%1 cd/m²"_qs.arg(decoded)));
    }

    // HLG's signal levels on the reference 1000 cd/m² display (BT.2100, BT.2408).
    void hlgLevels_data() {
        QTest::addColumn<double>("coded");
        QTest::addColumn<double>("scene");
        QTest::addColumn<double>("displayNits"); // of a grey of that signal
        QTest::newRow("black") << 0.0 << 0.0 << 0.0;
        QTest::newRow("where the curve turns logarithmic") << 0.5 << 1.0 / 12 << 50.70;
        QTest::newRow("reference white: 75%") << 0.75 << 0.2650 << 203.0;
        QTest::newRow("peak") << 1.0 << 1.0 << 1000.0;
    }
    void hlgLevels() {
        QFETCH(double, coded);
        QFETCH(double, scene);
        QFETCH(double, displayNits);
        const double decoded = hlgToScene(coded);
        QVERIFY2(std::abs(decoded - scene) <= 0.002 * scene + 1e-9,
                 qPrintable(u"scene light %1"_qs.arg(decoded)));
        // A grey's luminance is its scene light: display light = peak * scene^gamma.
        const double shown =
            hlgDisplayPeakNits * std::pow(decoded, hlgSystemGamma(hlgDisplayPeakNits));
        QVERIFY2(std::abs(shown - displayNits) <= 0.005 * displayNits + 1e-9,
                 qPrintable(u"%1 cd/m²"_qs.arg(shown)));
    }

    void hlgSystemGammaFollowsThePeak_data() {
        QTest::addColumn<double>("peakNits");
        QTest::addColumn<double>("gamma");
        QTest::newRow("1000 cd/m²") << 1000.0 << 1.2;
        QTest::newRow("2000 cd/m²") << 2000.0 << 1.3264;
        QTest::newRow("400 cd/m²") << 400.0 << 1.0329;
    }
    void hlgSystemGammaFollowsThePeak() {
        QFETCH(double, peakNits);
        QFETCH(double, gamma);
        QVERIFY(std::abs(hlgSystemGamma(peakNits) - gamma) < 1e-4);
    }

    // The roll-off keeps SDR's range as it is, never clips below the peak, never turns back,
    // and leaves reference white nearly white.
    void rollOffShape_data() {
        QTest::addColumn<double>("peak");
        QTest::newRow("HLG, 1000 cd/m²") << hlgDisplayPeakNits / referenceWhiteNits;
        QTest::newRow("PQ, 10000 cd/m²") << pqPeakNits / referenceWhiteNits;
        QTest::newRow("little headroom, 300 cd/m²") << 300 / referenceWhiteNits;
    }
    void rollOffShape() {
        QFETCH(double, peak);
        for (double light = 0; light <= rollOffKnee; light += 0.01)
            QCOMPARE(rollOff(light, peak), light);
        // Smooth at the knee: it goes on with slope 1.
        const double step = 1e-6;
        const double slope =
            (rollOff(rollOffKnee + step, peak) - rollOff(rollOffKnee, peak)) / step;
        QVERIFY2(std::abs(slope - 1) < 1e-3, qPrintable(u"slope %1"_qs.arg(slope)));
        double before = rollOff(rollOffKnee, peak);
        const int samples = 100000;
        for (int i = 1; i <= samples; ++i) {
            const double light = rollOffKnee + (peak - rollOffKnee) * i / samples;
            const double mapped = rollOff(light, peak);
            QVERIFY2(mapped > before && mapped <= 1,
                     qPrintable(u"%1 becomes %2 after %3"_qs.arg(light).arg(mapped).arg(before)));
            before = mapped;
        }
        QVERIFY(std::abs(rollOff(peak, peak) - 1) < 1e-9);
        QCOMPARE(rollOff(peak * 2, peak), 1.0);
        // Reference white stays at 240 or more of sRGB's 255.
        QVERIFY2(srgbEncoded(rollOff(1, peak)) * 255 >= 240,
                 qPrintable(u"reference white at %1"_qs.arg(rollOff(1, peak))));
    }

    void rollOffWithoutHeadroom() {
        // A photo no brighter than reference white needs no roll-off.
        QCOMPARE(rollOff(0.9, 1.0), 0.9);
        QCOMPARE(rollOff(1.0, 0.8), 1.0);
        QCOMPARE(rollOff(-0.1, 4.0), 0.0);
    }

    void intoGamut_data() {
        QTest::addColumn<QList<float>>("rgb");
        QTest::newRow("BT.2020's green in sRGB") << QList<float>{-0.5876f, 1.1329f, -0.1006f};
        QTest::newRow("BT.2020's red in sRGB") << QList<float>{1.6605f, -0.1246f, -0.0182f};
        QTest::newRow("bright, beyond 1 only") << QList<float>{1.3f, 0.9f, 0.2f};
        QTest::newRow("dark, below 0 only") << QList<float>{0.01f, -0.002f, 0.02f};
    }
    void intoGamut() {
        QFETCH(QList<float>, rgb);
        const std::array<float, 3> luma{0.2126f, 0.7152f, 0.0722f};
        const std::array<float, 3> colour{rgb[0], rgb[1], rgb[2]};
        const std::array<float, 3> fitted = ::intoGamut(colour, luma);
        const auto lumaOf = [&](const std::array<float, 3> &c) {
            return luma[0] * c[0] + luma[1] * c[1] + luma[2] * c[2];
        };
        const float y = lumaOf(colour);
        QVERIFY(std::abs(lumaOf(fitted) - y) < 1e-5);
        // Moved straight towards grey, and only as far as needed: a channel touches the edge.
        const float share = (fitted[1] - y) / (colour[1] - y);
        bool atEdge = false;
        for (size_t c = 0; c < 3; ++c) {
            QVERIFY2(fitted[c] >= 0 && fitted[c] <= 1, qPrintable(QString::number(fitted[c])));
            QVERIFY(std::abs((fitted[c] - y) - share * (colour[c] - y)) < 1e-5);
            atEdge = atEdge || fitted[c] < 1e-6 || fitted[c] > 1 - 1e-6;
        }
        QVERIFY(share > 0 && share < 1);
        QVERIFY(atEdge);
    }

    void intoGamutKeepsWhatFits() {
        const std::array<float, 3> luma{0.2627f, 0.6780f, 0.0593f};
        const std::array<float, 3> inside{0.2f, 0.7f, 1.0f};
        QVERIFY(::intoGamut(inside, luma) == inside);
        QVERIFY((::intoGamut({-0.2f, 0.01f, 0.0f}, luma) == std::array<float, 3>{0, 0, 0}));
        QVERIFY((::intoGamut({1.5f, 1.2f, 0.9f}, luma) == std::array<float, 3>{1, 1, 1}));
    }

    void srgbCurve_data() {
        QTest::addColumn<double>("linear");
        QTest::addColumn<double>("coded");
        QTest::newRow("black") << 0.0 << 0.0;
        QTest::newRow("end of the straight part") << 0.0031308 << 0.040449936;
        QTest::newRow("middle grey") << 0.21404 << 0.5;
        QTest::newRow("white") << 1.0 << 1.0;
        QTest::newRow("beyond white") << 1.5 << 1.0;
    }
    void srgbCurve() {
        QFETCH(double, linear);
        QFETCH(double, coded);
        QVERIFY2(std::abs(srgbEncoded(linear) - coded) < 1e-4,
                 qPrintable(QString::number(srgbEncoded(linear))));
    }
};

QTEST_GUILESS_MAIN(TestHdrToneMap)
#include "tst_hdrtonemap.moc"
