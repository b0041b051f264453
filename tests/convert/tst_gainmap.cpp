#include "colour/gainmap.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

Q_DECLARE_METATYPE(GainMapMetadata)

namespace {

GainMapMetadata metadataOf(double min, double max, double gamma, double offset = 1.0 / 64) {
    GainMapMetadata metadata;
    metadata.gainMapMinLog2 = min;
    metadata.gainMapMaxLog2 = max;
    metadata.gamma = gamma;
    metadata.offsetSdr = offset;
    metadata.offsetHdr = offset;
    metadata.hdrCapacityMaxLog2 = std::max(max, 1.0);
    return metadata;
}

// An HDR picture's light (1 is SDR white), the SDR light a tone curve makes of it as an 8-bit
// sRGB JPEG holds it, and the light an Ultra HDR reader makes of the SDR one with a gain map.
struct Picture {
    QSize size;
    std::vector<float> hdr;
    std::vector<float> sdr;
};

double srgbToLinear(double coded) {
    return coded <= 0.04045 ? coded / 12.92 : std::pow((coded + 0.055) / 1.055, 2.4);
}

double linearToSrgb(double linear) {
    return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

// Extended Reinhard up to `peak`, stored with 8 bits: a global tone curve, as the program's.
float toneMapped(float hdr, float peak) {
    const double sdr = hdr * (1 + hdr / (double(peak) * peak)) / (1 + hdr);
    return float(srgbToLinear(double(std::lround(linearToSrgb(std::min(sdr, 1.0)) * 255)) / 255));
}

Picture pictureOf(QSize size, float peak, const std::function<float(int, int)> &light) {
    Picture picture{size, {}, {}};
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            picture.hdr.push_back(light(x, y));
            picture.sdr.push_back(toneMapped(picture.hdr.back(), peak));
        }
    }
    return picture;
}

// The map's sample at the picture's pixel (x, y), interpolated between the samples' centres.
double upsampled(const GainMap &map, QSize picture, int x, int y) {
    const auto at = [&](int column, int row) {
        column = std::clamp(column, 0, map.size.width() - 1);
        row = std::clamp(row, 0, map.size.height() - 1);
        return double(map.samples[size_t(row) * size_t(map.size.width()) + size_t(column)]);
    };
    const double mapX = (x + 0.5) * map.size.width() / picture.width() - 0.5;
    const double mapY = (y + 0.5) * map.size.height() / picture.height() - 0.5;
    const int left = int(std::floor(mapX)), top = int(std::floor(mapY));
    const double across = mapX - left, down = mapY - top;
    return (at(left, top) * (1 - across) + at(left + 1, top) * across) * (1 - down) +
           (at(left, top + 1) * (1 - across) + at(left + 1, top + 1) * across) * down;
}

// The relative errors of the light an Ultra HDR reader shows in the pixels above SDR white.
std::vector<double> brightErrors(const Picture &picture, const GainMap &map) {
    std::vector<double> errors;
    for (int y = 0; y < picture.size.height(); ++y) {
        for (int x = 0; x < picture.size.width(); ++x) {
            const size_t i = size_t(y) * size_t(picture.size.width()) + size_t(x);
            if (picture.hdr[i] <= 1)
                continue;
            const double shown =
                appliedGain(map.metadata, picture.sdr[i], upsampled(map, picture.size, x, y));
            errors.push_back(std::abs(shown / picture.hdr[i] - 1));
        }
    }
    std::sort(errors.begin(), errors.end());
    return errors;
}

GainMap gainMapOf(const Picture &picture, int scale, double largestGainLog2) {
    GainMapBuilder builder(picture.size, scale, largestGainLog2);
    for (int y = 0; y < picture.size.height(); ++y) {
        const size_t row = size_t(y) * size_t(picture.size.width());
        builder.addRow(picture.hdr.data() + row, picture.sdr.data() + row);
    }
    return builder.finish();
}

} // namespace

class TestGainMap : public QObject {
    Q_OBJECT

private slots:
    void plausibility_data() {
        QTest::addColumn<GainMapMetadata>("metadata");
        QTest::addColumn<bool>("plausible");
        const GainMapMetadata good = metadataOf(0, 2.5, 1);
        QTest::newRow("Ultra HDR's defaults with a range") << good << true;
        QTest::newRow("a gain below 1 at the low end") << metadataOf(-0.5, 2.5, 1) << true;
        QTest::newRow("one gain all over") << metadataOf(1, 1, 1) << true;
        QTest::newRow("range upside down") << metadataOf(2, 1, 1) << false;
        QTest::newRow("gain beyond 2^8") << metadataOf(0, 8.5, 1) << false;
        QTest::newRow("gamma 0") << metadataOf(0, 2, 0) << false;
        QTest::newRow("negative offsets") << metadataOf(0, 2, 1, -0.01) << false;
        QTest::newRow("not a number") << metadataOf(0, std::nan(""), 1) << false;
        GainMapMetadata capacities = good;
        capacities.hdrCapacityMaxLog2 = capacities.hdrCapacityMinLog2;
        QTest::newRow("capacities equal") << capacities << false;
        capacities.hdrCapacityMinLog2 = -1;
        QTest::newRow("capacity below SDR") << capacities << false;
        capacities = good;
        capacities.hdrCapacityMaxLog2 = std::numeric_limits<double>::infinity();
        QTest::newRow("infinite capacity") << capacities << false;
    }
    void plausibility() {
        QFETCH(GainMapMetadata, metadata);
        QFETCH(bool, plausible);
        QCOMPARE(metadata.isPlausible(), plausible);
    }

    // Every sample stands for a gain that gives the sample back.
    void samplesRoundTrip_data() {
        QTest::addColumn<GainMapMetadata>("metadata");
        QTest::newRow("gamma 1") << metadataOf(0, 3, 1);
        QTest::newRow("gamma 2.2, gains below 1") << metadataOf(-1, 2, 2.2);
        QTest::newRow("gamma 0.5") << metadataOf(0.25, 5, 0.5);
    }
    void samplesRoundTrip() {
        QFETCH(GainMapMetadata, metadata);
        for (int sample = 0; sample <= maxGainMapSample; ++sample)
            QCOMPARE(int(gainMapSample(metadata, gainLog2(metadata, sample))), sample);
        QCOMPARE(gainLog2(metadata, 0), metadata.gainMapMinLog2);
        QCOMPARE(gainLog2(metadata, maxGainMapSample), metadata.gainMapMaxLog2);
        QCOMPARE(int(gainMapSample(metadata, metadata.gainMapMaxLog2 + 1)), maxGainMapSample);
        QCOMPARE(int(gainMapSample(metadata, metadata.gainMapMinLog2 - 1)), 0);
    }

    // Ultra HDR's formula; the values are libavif's, for the same metadata (range 0..2 in log2,
    // gamma 1, offsets 1/64, the whole gain).
    void applied_data() {
        QTest::addColumn<double>("sample"); // 0..1
        QTest::addColumn<double>("sdr");
        QTest::addColumn<double>("hdr");
        QTest::newRow("no gain, black") << 0.0 << 0.0 << 0.0;
        QTest::newRow("no gain, white") << 0.0 << 1.0 << 1.0;
        QTest::newRow("quarter, 0.18") << 0.25 << 0.18 << 0.261030525;
        QTest::newRow("half, black") << 0.5 << 0.0 << 0.015625;
        QTest::newRow("half, 0.5") << 0.5 << 0.5 << 1.015625;
        QTest::newRow("full, 0.75") << 1.0 << 0.75 << 3.046875;
        QTest::newRow("full, white") << 1.0 << 1.0 << 4.046875;
    }
    void applied() {
        QFETCH(double, sample);
        QFETCH(double, sdr);
        QFETCH(double, hdr);
        const double shown = appliedGain(metadataOf(0, 2, 1), sdr, sample * maxGainMapSample);
        QVERIFY2(std::abs(shown - hdr) < 1e-6, qPrintable(QString::number(shown)));
    }

    void fits_data() {
        QTest::addColumn<QSize>("map");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<bool>("fits");
        QTest::newRow("iPhone: half each way") << QSize(2142, 2856) << QSize(4284, 5712) << true;
        QTest::newRow("same size") << QSize(400, 300) << QSize(400, 300) << true;
        QTest::newRow("quarter, rounded up") << QSize(101, 76) << QSize(401, 301) << true;
        QTest::newRow("quarter, rounded down") << QSize(100, 75) << QSize(401, 301) << true;
        QTest::newRow("turned the other way") << QSize(2856, 2142) << QSize(4284, 5712) << false;
        QTest::newRow("another shape") << QSize(200, 200) << QSize(400, 300) << false;
        QTest::newRow("larger than the picture") << QSize(800, 600) << QSize(400, 300) << false;
        QTest::newRow("empty") << QSize(0, 0) << QSize(400, 300) << false;
    }
    void fits() {
        QFETCH(QSize, map);
        QFETCH(QSize, picture);
        QFETCH(bool, fits);
        QCOMPARE(fitsPicture(map, picture), fits);
    }

    // A reader showing the SDR picture with the gain map gets the HDR light back in the pixels
    // above SDR white: median within 3%, 99th percentile within 10%. A smaller map holds only
    // gains that change smoothly: a global tone curve gives each pixel its own ratio, so
    // highlights with texture or sharp edges need one sample a pixel.
    void reconstruction_data() {
        QTest::addColumn<int>("scale");
        QTest::addColumn<int>("scene");
        QTest::newRow("gradient, full size") << 1 << 0;
        QTest::newRow("gradient, half each way") << 2 << 0;
        QTest::newRow("gradient, quarter each way") << 4 << 0;
        QTest::newRow("sun disc with a sharp edge, full size") << 1 << 1;
        QTest::newRow("noisy sky, full size") << 1 << 2;
    }
    void reconstruction() {
        QFETCH(int, scale);
        QFETCH(int, scene);
        const QSize size(240, 160);
        constexpr float peak = 12;
        const std::array<std::function<float(int, int)>, 3> scenes{
            [&](int x, int y) { return 0.05f + peak * float(x + y) / float(400); },
            [](int x, int y) { return std::hypot(x - 120, y - 80) < 50 ? 9.0f : 0.4f; },
            [](int x, int y) {
                return 1.5f + 2.5f * float((x * 7919 + y * 104729) % 101) / 100 + float(y) / 80;
            }};
        const Picture picture = pictureOf(size, peak, scenes[size_t(scene)]);
        const GainMap map = gainMapOf(picture, scale, std::log2(peak));
        QCOMPARE(map.size,
                 QSize((size.width() + scale - 1) / scale, (size.height() + scale - 1) / scale));
        QVERIFY(map.metadata.isPlausible());
        const std::vector<double> errors = brightErrors(picture, map);
        QVERIFY(!errors.empty());
        const double median = errors[errors.size() / 2];
        const double p99 = errors[errors.size() * 99 / 100];
        QVERIFY2(median <= 0.03 && p99 <= 0.10,
                 qPrintable(u"median %1, 99th percentile %2"_qs.arg(median).arg(p99)));
    }

    // The samples span the range given; the capacity ends at the largest gain the picture
    // needs, or at the range's end when it needs more.
    void range_data() {
        QTest::addColumn<double>("largestGainLog2");
        QTest::addColumn<float>("brightest");
        QTest::addColumn<int>("brightSample");
        const float sdrWhite = 1 + 1.0f / 64;
        QTest::newRow("4 stops for 3")
            << 4.0 << 8.0f
            << int(gainMapSample(metadataOf(-0.125, 4, 1), std::log2((8 + 1.0 / 64) / sdrWhite)));
        QTest::newRow("1 stop for 3") << 1.0 << 8.0f << maxGainMapSample;
    }
    void range() {
        QFETCH(double, largestGainLog2);
        QFETCH(float, brightest);
        QFETCH(int, brightSample);
        const Picture picture = pictureOf(QSize(64, 48), brightest,
                                          [&](int x, int) { return x < 32 ? 0.5f : brightest; });
        QCOMPARE(picture.sdr.back(), 1.0f);
        const GainMap map = gainMapOf(picture, 1, largestGainLog2);
        QCOMPARE(map.metadata.gainMapMinLog2, lowestBuiltGainLog2);
        QCOMPARE(map.metadata.gainMapMaxLog2, largestGainLog2);
        const double needed = std::log2((brightest + 1.0 / 64) / (1 + 1.0 / 64));
        QVERIFY2(std::abs(map.metadata.hdrCapacityMaxLog2 - std::min(needed, largestGainLog2)) <
                     1e-6,
                 qPrintable(QString::number(map.metadata.hdrCapacityMaxLog2)));
        QCOMPARE(int(map.samples.back()), brightSample);
        // The half-tones' gain, within half a step.
        const double halfTone = std::log2((0.5 + 1.0 / 64) / (picture.sdr.front() + 1.0 / 64));
        const double step = (map.metadata.gainMapMaxLog2 - map.metadata.gainMapMinLog2) / 255;
        QVERIFY(std::abs(gainLog2(map.metadata, map.samples.front()) - halfTone) <= step / 2);
    }

    // A photo without highlights still gets metadata that readers take.
    void flatPicture() {
        const Picture picture = pictureOf(QSize(16, 16), 1, [](int, int) { return 0.25f; });
        const GainMap map = gainMapOf(picture, 4, 2);
        QVERIFY(map.metadata.isPlausible());
        QVERIFY(map.metadata.hdrCapacityMaxLog2 < 0.05);
        QCOMPARE(map.samples.size(), size_t(16));
    }
};

QTEST_GUILESS_MAIN(TestGainMap)
#include "tst_gainmap.moc"
