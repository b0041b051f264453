#include "colour/chromaticities.h"

#include <QTest>

#include <cmath>

namespace {

// Chromaticities as ITU-T H.273 gives them.
const Chromaticities srgb{0.640, 0.330, 0.300, 0.600, 0.150, 0.060, 0.3127, 0.3290};
const Chromaticities bt2020{0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290};
const Chromaticities displayP3{0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290};
const Chromaticities dciP3{0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.314, 0.351};

std::array<double, 3> applied(const Matrix3 &m, const std::array<double, 3> &v) {
    std::array<double, 3> result{};
    for (size_t row = 0; row < 3; ++row)
        result[row] = m[row][0] * v[0] + m[row][1] * v[1] + m[row][2] * v[2];
    return result;
}

QString differences(const Matrix3 &actual, const Matrix3 &expected, double tolerance) {
    QStringList found;
    for (size_t row = 0; row < 3; ++row) {
        for (size_t column = 0; column < 3; ++column) {
            if (std::abs(actual[row][column] - expected[row][column]) > tolerance) {
                found.append(u"[%1][%2] is %3, expected %4"_qs.arg(row)
                                 .arg(column)
                                 .arg(actual[row][column], 0, 'f', 5)
                                 .arg(expected[row][column], 0, 'f', 5));
            }
        }
    }
    return found.join(u"; "_qs);
}

} // namespace

Q_DECLARE_METATYPE(Chromaticities)
Q_DECLARE_METATYPE(Matrix3)

class TestChromaticities : public QObject {
    Q_OBJECT

private slots:
    void codesWithoutChromaticities_data() {
        QTest::addColumn<int>("primaries");
        QTest::newRow("unspecified") << 2;
        QTest::newRow("reserved") << 3;
        QTest::newRow("beyond the table") << 23;
    }
    void codesWithoutChromaticities() {
        QFETCH(int, primaries);
        QVERIFY(!chromaticitiesOf(heif_color_primaries(primaries)));
    }

    // Published matrices: IEC 61966-2-1 (sRGB), SMPTE EG 432-1 (Display P3), ITU-R BT.2087.
    void knownMatrices_data() {
        QTest::addColumn<Matrix3>("actual");
        QTest::addColumn<Matrix3>("expected");
        QTest::newRow("sRGB to XYZ")
            << rgbToXyz(srgb)
            << Matrix3{
                   {{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}}};
        QTest::newRow("Display P3 to XYZ")
            << rgbToXyz(displayP3)
            << Matrix3{
                   {{0.4866, 0.2657, 0.1982}, {0.2290, 0.6917, 0.0793}, {0.0000, 0.0451, 1.0439}}};
        QTest::newRow("BT.709 to BT.2020")
            << rgbToRgb(srgb, bt2020)
            << Matrix3{
                   {{0.6274, 0.3293, 0.0433}, {0.0691, 0.9195, 0.0114}, {0.0164, 0.0880, 0.8956}}};
        QTest::newRow("BT.2020 to BT.709") << rgbToRgb(bt2020, srgb)
                                           << Matrix3{{{1.6605, -0.5876, -0.0728},
                                                       {-0.1246, 1.1329, -0.0083},
                                                       {-0.0182, -0.1006, 1.1187}}};
    }
    void knownMatrices() {
        QFETCH(Matrix3, actual);
        QFETCH(Matrix3, expected);
        const QString found = differences(actual, expected, 6e-4);
        QVERIFY2(found.isEmpty(), qPrintable(found));
    }

    // Across different whites, white stays white (chromatic adaptation), and the same white
    // needs none.
    void whiteStaysWhite_data() {
        QTest::addColumn<Chromaticities>("from");
        QTest::addColumn<Chromaticities>("to");
        QTest::newRow("DCI-P3's white to D65") << dciP3 << displayP3;
        QTest::newRow("D65 to DCI-P3's white") << bt2020 << dciP3;
        QTest::newRow("same white") << displayP3 << srgb;
    }
    void whiteStaysWhite() {
        QFETCH(Chromaticities, from);
        QFETCH(Chromaticities, to);
        const std::array<double, 3> white = applied(rgbToRgb(from, to), {1, 1, 1});
        for (double channel : white)
            QVERIFY2(std::abs(channel - 1) < 1e-9, qPrintable(QString::number(channel)));
    }

    void bradfordAdaptsLikeIcc() {
        // sRGB's red in ICC's D50 connection space (the colorant of the ICC's sRGB profiles).
        const Chromaticities d50Srgb{0.640, 0.330, 0.300, 0.600, 0.150, 0.060, 0.3457, 0.3585};
        const std::array<double, 3> red = applied(rgbToRgb(srgb, d50Srgb), {1, 0, 0});
        const std::array<double, 3> xyz = applied(rgbToXyz(d50Srgb), red);
        const std::array<double, 3> expected{0.4361, 0.2225, 0.0139};
        for (size_t i = 0; i < 3; ++i)
            QVERIFY2(std::abs(xyz[i] - expected[i]) < 1e-3, qPrintable(QString::number(xyz[i])));
    }
};

QTEST_GUILESS_MAIN(TestChromaticities)
#include "tst_chromaticities.moc"
