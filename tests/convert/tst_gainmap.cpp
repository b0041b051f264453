#include "colour/gainmap.h"

#include "ultrahdrfile.h"

#include <QTest>

#include <algorithm>
#include <cmath>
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

    // Ultra HDR's formula as the tests' reader applies it; the values are libavif's, for the same
    // metadata (range 0..2 in log2, gamma 1, offsets 1/64, the whole gain).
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
};

QTEST_GUILESS_MAIN(TestGainMap)
#include "tst_gainmap.moc"
