#include "heif/applegainmap.h"

#include "appleexif.h"
#include "iphonephoto.h"
#include "ultrahdrfile.h"

#include <QTest>
#include <QtEndian>

#include <libheif/heif.h>

#include <bit>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Where the first byte of the maker note's IFD sits in appleExif()'s payload.
qsizetype makerIfdPos(const QByteArray &payload) {
    return payload.indexOf("Apple iOS") + 14;
}

} // namespace

class TestAppleGainMap : public QObject {
    Q_OBJECT

private slots:
    // The four branches of Apple's fit and its floor, in both byte orders of the EXIF block and
    // of the maker note.
    void headroom_data() {
        QTest::addColumn<QByteArray>("exif");
        QTest::addColumn<double>("stops");
        const struct {
            const char *name;
            MakerNumbers numbers;
            double stops;
        } rows[]{
            {"33 below 1, 48 small", {0.5, 0.005}, -20 * 0.005 + 1.8},
            {"33 below 1, 48 large", {0.5, 0.5}, -0.101 * 0.5 + 1.601},
            {"iPhone 16 photo", {1.01, 0.003041}, -70 * 0.003041 + 3.0},
            {"33 at least 1, 48 large", {1.5, 2.0}, -0.303 * 2.0 + 2.303},
            {"48 so large that the fit goes below 0 stops", {1.5, 10.0}, 0.0},
            {"32-bit floats", {1.01, 0.003041, Float}, -70 * 0.003041 + 3.0},
            {"unsigned rationals", {0.5, 0.5, Rational}, -0.101 * 0.5 + 1.601},
        };
        for (const auto &row : rows) {
            for (bool tiffBig : {true, false}) {
                for (bool noteBig : {true, false}) {
                    QTest::addRow("%s, TIFF %s, note %s", row.name, tiffBig ? "MM" : "II",
                                  noteBig ? "MM" : "II")
                        << appleExif(tiffBig, noteBig, row.numbers) << row.stops;
                }
            }
        }
    }
    void headroom() {
        QFETCH(QByteArray, exif);
        QFETCH(double, stops);
        const std::optional<double> headroom = appleHeadroom(exif);
        QVERIFY(headroom);
        QVERIFY2(std::abs(std::log2(*headroom) - stops) < 1e-5,
                 qPrintable(QString::number(std::log2(*headroom))));
    }

    // Blocks that hold no usable maker note give no headroom, and no read leaves them.
    void noHeadroom_data() {
        QTest::addColumn<QByteArray>("exif");
        const MakerNumbers numbers{1.01, 0.003};
        const QByteArray good = appleExif(true, true, numbers);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("no EXIF header") << good.sliced(6);
        QTest::newRow("no TIFF header") << QByteArray("Exif\0\0XX\0\x2A", 10);
        QTest::newRow("another maker's note")
            << exifPayload(true, QByteArray("Canon\0", 6) + QByteArray(40, '\0'));
        QTest::newRow("maker note without byte order")
            << exifPayload(true, QByteArray("Apple iOS\0\0\x01", 12) + QByteArray(20, '\0'));
        const Bytes bytes(true);
        std::vector<Entry> without48 = makerEntries(true, numbers);
        without48.pop_back();
        QTest::newRow("tag 48 missing") << exifPayload(true, appleMakerNote(true, without48));
        std::vector<Entry> zero = makerEntries(true, numbers);
        zero[1].value = bytes.u32(1) + bytes.u32(0);
        QTest::newRow("zero denominator") << exifPayload(true, appleMakerNote(true, zero));
        std::vector<Entry> two = makerEntries(true, numbers);
        two[2].count = 2;
        QTest::newRow("two values") << exifPayload(true, appleMakerNote(true, two));
        std::vector<Entry> text = makerEntries(true, numbers);
        text[2].type = 2;
        QTest::newRow("text instead of a number") << exifPayload(true, appleMakerNote(true, text));
        QTest::newRow("cut in the maker note") << good.first(makerIfdPos(good) + 20);
        QByteArray far = good;
        // The value offset of tag 48 (the third entry) pointing beyond the note.
        qToBigEndian(quint32(0x7FFFFFF0), far.data() + makerIfdPos(good) + 2 + 2 * 12 + 8);
        QTest::newRow("value offset outside") << far;
        QByteArray count = good;
        qToBigEndian(quint16(0xFFFF), count.data() + makerIfdPos(good));
        QTest::newRow("entry count far beyond the note, values cut off")
            << count.first(good.size() - 16);
    }
    void noHeadroom() {
        QFETCH(QByteArray, exif);
        QCOMPARE(appleHeadroom(exif), std::nullopt);
    }

    // The real photo's maker note gives the headroom its own XMP states (HDRGainMapHeadroom,
    // written by iOS 18 beside the maker note).
    void headroomOfRealPhoto() {
        const QString path = corpusPath(QString::fromUtf16(iphoneGainMapPhoto));
        if (path.isEmpty())
            QSKIP("VELTRIA_CORPUS doesn't name the corpus folder; this test needs its photos.");
        const OpenedHeif file = openHeif(path);
        QVERIFY(file.primary);
        const heif_image_handle *primary = file.primary.get();
        heif_item_id exifId = 0;
        QCOMPARE(heif_image_handle_get_list_of_metadata_block_IDs(primary, "Exif", &exifId, 1), 1);
        QByteArray item(qsizetype(heif_image_handle_get_metadata_size(primary, exifId)), '\0');
        QCOMPARE(heif_image_handle_get_metadata(primary, exifId, item.data()).code, heif_error_Ok);
        const qsizetype tiffStart = 4 + qFromBigEndian<quint32>(item.constData());
        const std::optional<double> headroom =
            appleHeadroom(QByteArray("Exif\0\0", 6) + item.sliced(tiffStart));
        QVERIFY(headroom);
        QVERIFY2(std::abs(*headroom - 6.902454) < 1e-4, qPrintable(QString::number(*headroom)));
    }

    // Apple's samples become Ultra HDR ones of the same gain, within half a step of the 8-bit
    // range, which spans the photo's headroom.
    void reExpression_data() {
        QTest::addColumn<double>("headroom");
        QTest::newRow("just above SDR") << 1.05;
        QTest::newRow("1 stop") << 2.0;
        QTest::newRow("iPhone 16 photo") << 6.902454;
        QTest::newRow("3 stops, the formula's most") << 8.0;
    }
    void reExpression() {
        QFETCH(double, headroom);
        const std::optional<AppleGainMap> map = AppleGainMap::forHeadroom(headroom);
        QVERIFY(map);
        const GainMapMetadata &metadata = map->metadata();
        QVERIFY(metadata.isPlausible());
        QCOMPARE(metadata.gainMapMaxLog2, std::log2(headroom));
        QCOMPARE(metadata.hdrCapacityMaxLog2, std::log2(headroom));
        const double halfStep = std::log2(headroom) / maxGainMapSample / 2;
        for (int sample = 0; sample <= maxGainMapSample; ++sample) {
            const double shown = appliedGain(metadata, 1, (*map)(uchar(sample)));
            const double error = std::abs(std::log2(shown / appleGain(sample, headroom)));
            QVERIFY2(error <= halfStep + 1e-9,
                     qPrintable(u"sample %1: %2 stops off"_qs.arg(sample).arg(error)));
            if (sample > 0)
                QVERIFY((*map)(uchar(sample)) >= (*map)(uchar(sample - 1)));
        }
        QCOMPARE(int((*map)(0)), 0);
        QCOMPARE(int((*map)(maxGainMapSample)), maxGainMapSample);
    }

    // Apple's own gains at both ends and on BT.709's curve between.
    void appleGains_data() {
        QTest::addColumn<double>("sample");
        QTest::addColumn<double>("gain");
        QTest::newRow("0: SDR") << 0.0 << 1.0;
        QTest::newRow("255: the headroom") << 255.0 << 4.0;
        // BT.709 codes 0.5 for linear 0.2601.
        QTest::newRow("half code") << 127.5 << 1 + 3 * 0.259589;
        QTest::newRow("straight part: code 0.04") << 10.2 << 1 + 3 * 0.04 / 4.5;
    }
    void appleGains() {
        QFETCH(double, sample);
        QFETCH(double, gain);
        QVERIFY2(std::abs(appleGain(sample, 4) - gain) < 1e-4,
                 qPrintable(QString::number(appleGain(sample, 4))));
    }

    void implausibleHeadroom_data() {
        QTest::addColumn<double>("headroom");
        QTest::newRow("SDR") << 1.0;
        QTest::newRow("below SDR") << 0.5;
        QTest::newRow("beyond 3 stops") << 8.5;
        QTest::newRow("not a number") << std::nan("");
    }
    void implausibleHeadroom() {
        QFETCH(double, headroom);
        QVERIFY(!AppleGainMap::forHeadroom(headroom));
    }

    void remapInPlace() {
        const std::optional<AppleGainMap> map = AppleGainMap::forHeadroom(4);
        QVERIFY(map);
        std::vector<uchar> samples(256);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = uchar(255 - i);
        map->remap(samples.data(), qsizetype(samples.size()));
        for (size_t i = 0; i < samples.size(); ++i)
            QCOMPARE(samples[i], (*map)(uchar(255 - i)));
    }
};

QTEST_GUILESS_MAIN(TestAppleGainMap)
#include "tst_applegainmap.moc"
