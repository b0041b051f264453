#include "colour/colorprofile.h"
#include "colour/gainmap.h"
#include "colour/hdrtonemap.h"
#include "colour/hdrtosdr.h"
#include "core/heiferror.h"
#include "heicfixture.h"
#include "heif/heifdecoder.h"
#include "heif/heifdecoding.h"
#include "heif/hevcitemdecoder.h"
#include "imagecompare.h"
#include "jpeg/jpegencoder.h"
#include "jpegcheck.h"
#include "jpegsegments.h"
#include "testpattern.h"

#include <QBuffer>
#include <QTest>

#include <cmath>

namespace {

// How close a colour-managed viewer shows an HDR photo's JPEG to the SDR picture it was made
// from: the SDR range comes back as it was, but for rounding and what the HEVC and JPEG
// encoders' halved chroma does to the pattern's edges (an 8-bit sRGB photo of the pattern
// comes back at 38 dB).
constexpr double minimumPsnr = 35;

// Large enough that the pattern's edges don't outweigh its colours.
constexpr QSize photoSize{512, 384};

heif_color_profile_nclx nclxOf(int primaries, int transfer) {
    const HeifNclxPtr nclx(heif_nclx_color_profile_alloc());
    heif_nclx_color_profile_set_color_primaries(nclx.get(), uint16_t(primaries));
    nclx->transfer_characteristics = heif_transfer_characteristics(transfer);
    return *nclx;
}

// The 10-bit PQ code of `nits` cd/m² (SMPTE ST 2084's inverse EOTF).
uint16_t pqCode(double nits) {
    const double m1 = 0.1593017578125, m2 = 78.84375;
    const double c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
    const double power = std::pow(nits / 10000, m1);
    return uint16_t(std::lround(std::pow((c1 + c2 * power) / (1 + c3 * power), m2) * 1023));
}

uint16_t tenBit(double coded) {
    return uint16_t(std::lround(coded * 1023));
}

std::array<int, 3> converted(const HdrToSdr &hdr, std::array<uint16_t, 3> pixel) {
    std::array<uchar, 3> sdr{};
    hdr.convertRow(pixel.data(), sdr.data(), 1);
    return {sdr[0], sdr[1], sdr[2]};
}

double linearOf(int srgb) {
    const double coded = srgb / 255.0;
    return coded <= 0.04045 ? coded / 12.92 : std::pow((coded + 0.055) / 1.055, 2.4);
}

HeicFixture
hdrFixture(int transfer, HeicFixture fixture = {}, int bitDepth = 10,
           int matrix = heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance) {
    fixture.bitDepth = bitDepth;
    fixture.nclxPrimaries = heif_color_primaries_ITU_R_BT_2020_2_and_2100_0;
    fixture.nclxTransfer = transfer;
    fixture.nclxMatrix = matrix;
    fixture.nclxColours = true;
    return fixture;
}

// `heic`'s picture as libheif's own decoder (libde265) decodes it, turns it and puts its tiles
// together, turned into SDR by HdrToSdr: the conversion before HDR photos were decoded by ffmpeg's
// decoder itself. Also whether ffmpeg's decoder itself decodes its image (or first tile).
struct ThroughLibheif {
    DecodedImage image;
    bool directlyDecodable;
};
ThroughLibheif throughLibheif(const QByteArray &heic) {
    HeifPhoto photo(heic);
    const heif_image_handle *primary = photo.primary.get();
    heif_item_id item = heif_image_handle_get_item_id(primary);
    heif_image_handle_get_grid_image_tile_id(primary, 0, 0, 0, &item); // fails for one image
    const bool direct =
        decodeHevcItem(photo.content, photo.context.get(), item, primary, 1).has_value();

    const HeifDecodingOptionsPtr options(heif_decoding_options_alloc());
    options->decoder_id = "libde265";
    heif_image *decoded = nullptr;
    checkHeif(heif_decode_image(primary, &decoded, heif_colorspace_undefined, heif_chroma_undefined,
                                options.get()));
    const HeifImagePtr deep(decoded);
    const std::shared_ptr<const HdrToSdr> hdr = HdrToSdr::forPhoto(primary);
    const HeifImagePtr sdr = hdr->convert(DecodedPlanes::of(deep.get()));
    int stride = 0;
    const uint8_t *plane =
        heif_image_get_plane_readonly(sdr.get(), heif_channel_interleaved, &stride);
    const QImage rgb(plane, heif_image_get_width(sdr.get(), heif_channel_interleaved),
                     heif_image_get_height(sdr.get(), heif_channel_interleaved), stride,
                     QImage::Format_RGB888);
    return {{rgb.copy(), {}, hdr->iccProfile()}, direct};
}

constexpr int pq = heif_transfer_characteristic_ITU_R_BT_2100_0_PQ;
constexpr int hlg = heif_transfer_characteristic_ITU_R_BT_2100_0_HLG;
constexpr int bt709Curve = heif_transfer_characteristic_ITU_R_BT_709_5;

} // namespace

class TestHdrToSdr : public QObject {
    Q_OBJECT

private slots:
    // Greys of known light: SDR's range as it is, reference white near white, highlights rolled
    // off below white until the peak.
    void greys_data() {
        QTest::addColumn<int>("transfer");
        QTest::addColumn<uint16_t>("code");
        QTest::addColumn<int>("lowest"); // of the sRGB value it becomes
        QTest::addColumn<int>("highest");
        QTest::newRow("PQ black") << pq << pqCode(0) << 0 << 0;
        // 100 cd/m² is 0.493 of reference white: sRGB 186.
        QTest::newRow("PQ 100 cd/m²") << pq << pqCode(100) << 185 << 187;
        QTest::newRow("PQ reference white") << pq << pqCode(203) << 240 << 242;
        QTest::newRow("PQ 1000 cd/m²") << pq << pqCode(1000) << 250 << 254;
        QTest::newRow("PQ peak") << pq << uint16_t(1023) << 255 << 255;
        // HLG's 50% is 1/12 of the scene's light: 50.7 cd/m², 0.25 of reference white.
        QTest::newRow("HLG 50%") << hlg << tenBit(0.5) << 136 << 138;
        QTest::newRow("HLG reference white, 75%") << hlg << tenBit(0.75) << 240 << 242;
        QTest::newRow("HLG peak") << hlg << uint16_t(1023) << 255 << 255;
    }
    void greys() {
        QFETCH(int, transfer);
        QFETCH(uint16_t, code);
        QFETCH(int, lowest);
        QFETCH(int, highest);
        const HdrToSdr hdr(nclxOf(heif_color_primaries_ITU_R_BT_2020_2_and_2100_0, transfer), 10);
        const std::array<int, 3> sdr = converted(hdr, {code, code, code});
        QCOMPARE(sdr[1], sdr[0]);
        QCOMPARE(sdr[2], sdr[0]);
        QVERIFY2(sdr[0] >= lowest && sdr[0] <= highest, qPrintable(QString::number(sdr[0])));
    }

    // Brighter light never comes out darker, and highlights don't clip: the brightest step that
    // reaches white lies far above reference white.
    void rampRisesWithoutClipping_data() {
        QTest::addColumn<int>("transfer");
        QTest::addColumn<int>("firstWhite"); // the lowest code that may become 255
        QTest::newRow("PQ: 2000 cd/m² and more") << pq << int(pqCode(2000));
        QTest::newRow("HLG: 95% and more") << hlg << int(tenBit(0.95));
    }
    void rampRisesWithoutClipping() {
        QFETCH(int, transfer);
        QFETCH(int, firstWhite);
        const HdrToSdr hdr(nclxOf(heif_color_primaries_ITU_R_BT_2020_2_and_2100_0, transfer), 10);
        std::vector<uint16_t> ramp;
        for (uint16_t code = 0; code < 1024; ++code)
            ramp.insert(ramp.end(), {code, code, code});
        std::vector<uchar> sdr(ramp.size());
        hdr.convertRow(ramp.data(), sdr.data(), 1024);
        for (size_t code = 1; code < 1024; ++code) {
            QVERIFY2(sdr[3 * code] >= sdr[3 * (code - 1)], qPrintable(QString::number(code)));
            if (sdr[3 * code] == 255)
                QVERIFY2(int(code) >= firstWhite, qPrintable(QString::number(code)));
        }
        QCOMPARE(sdr.back(), uchar(255));
    }

    // The gain map samples that come with a ramp of greys give back their HDR light from the
    // SDR light written: none below the knee, the whole roll-off above, up to the peak's.
    void gainMapUndoesTheRollOff_data() {
        QTest::addColumn<int>("transfer");
        QTest::addColumn<double>("peakStops"); // the gain map's largest gain
        QTest::newRow("PQ") << pq << std::log2(10000 / 203.0);
        QTest::newRow("HLG") << hlg << std::log2(1000 / 203.0);
    }
    void gainMapUndoesTheRollOff() {
        QFETCH(int, transfer);
        QFETCH(double, peakStops);
        const HdrToSdr hdr(nclxOf(heif_color_primaries_ITU_R_BT_2020_2_and_2100_0, transfer), 10);
        const GainMapMetadata &metadata = hdr.gainMapMetadata();
        QVERIFY(metadata.isPlausible());
        QCOMPARE(metadata.gainMapMinLog2, 0.0);
        QVERIFY(std::abs(metadata.gainMapMaxLog2 - peakStops) < 1e-6);
        std::vector<uint16_t> ramp;
        for (uint16_t code = 0; code < 1024; ++code)
            ramp.insert(ramp.end(), {code, code, code});
        std::vector<uchar> sdr(ramp.size());
        std::vector<uchar> samples(1024);
        hdr.convertRow(ramp.data(), sdr.data(), 1024, 1, samples.data());
        // A grey's light relative to reference white, HLG's as a 1000 cd/m² display shows it.
        const auto hdrLight = [&](int code) {
            const double coded = code / 1023.0;
            return transfer == pq ? pqToNits(coded) / referenceWhiteNits
                                  : hlgDisplayPeakNits / referenceWhiteNits *
                                        std::pow(hlgToScene(coded), hlgSystemGamma(1000));
        };
        for (int code = 0; code < 1024; ++code) {
            const double light = hdrLight(code);
            const double shown = linearOf(sdr[size_t(3 * code)]) *
                                 std::exp2(gainLog2(metadata, samples[size_t(code)]));
            if (light <= rollOffKnee)
                QCOMPARE(samples[size_t(code)], uchar(0));
            // Half a step of the map and of the SDR picture's 8 bits near white, and more
            // near black, where 8 bits are coarse.
            else if (light > 0.9)
                QVERIFY2(std::abs(shown - light) / light < 0.015,
                         qPrintable(u"code %1: %2 against %3"_qs.arg(code).arg(shown).arg(light)));
        }
        QCOMPARE(samples.back(), uchar(maxGainMapSample));
    }

    // Colours beyond the output's gamut keep their luminance; highlights keep their hue.
    void colours() {
        const HdrToSdr wide(nclxOf(heif_color_primaries_ITU_R_BT_2020_2_and_2100_0, pq), 10);
        // BT.2020's own green at 100 cd/m², beyond Display P3 as well.
        const std::array<int, 3> green = converted(wide, {0, pqCode(100), 0});
        const double luminance =
            0.2290 * linearOf(green[0]) + 0.6917 * linearOf(green[1]) + 0.0793 * linearOf(green[2]);
        QVERIFY2(std::abs(luminance - 0.6780 * 100 / 203) < 0.01,
                 qPrintable(QString::number(luminance)));
        QVERIFY(green[1] > green[0] && green[1] > green[2]);

        // An orange highlight of 1000 cd/m² in red and 500 in green, in sRGB's primaries.
        const HdrToSdr srgb(nclxOf(heif_color_primaries_ITU_R_BT_709_5, pq), 10);
        const std::array<int, 3> orange = converted(srgb, {pqCode(1000), pqCode(500), 0});
        QCOMPARE(orange[2], 0);
        const double ratio = linearOf(orange[1]) / linearOf(orange[0]);
        QVERIFY2(std::abs(ratio - 0.5) < 0.03, qPrintable(QString::number(ratio)));
        QVERIFY(orange[0] > 240 && orange[0] < 255);
    }

    // Display P3 is the output where the photo's primaries reach beyond sRGB's.
    void outputSpace_data() {
        QTest::addColumn<int>("primaries");
        QTest::addColumn<int>("transfer");
        QTest::addColumn<bool>("displayP3");
        QTest::newRow("BT.2020, PQ") << 9 << pq << true;
        QTest::newRow("BT.2020, HLG") << 9 << hlg << true;
        QTest::newRow("Display P3, PQ") << 12 << pq << true;
        QTest::newRow("unspecified primaries, taken as BT.2020's") << 2 << pq << true;
        QTest::newRow("BT.709, PQ") << 1 << pq << false;
        QTest::newRow("BT.601 625, HLG") << 5 << hlg << false;
    }
    void outputSpace() {
        QFETCH(int, primaries);
        QFETCH(int, transfer);
        QFETCH(bool, displayP3);
        const HdrToSdr hdr(nclxOf(primaries, transfer), 10);
        QCOMPARE(hdr.iccProfile(), displayP3
                                       ? iccProfileFor(heif_color_primaries_SMPTE_EG_432_1,
                                                       heif_transfer_characteristic_IEC_61966_2_1)
                                       : QByteArray());
    }

    // HDR and wide-gamut photos made from an SDR picture, as the fixture builder's camera stores
    // it, come back as that picture in a colour-managed viewer.
    void photosAsViewersShowThem_data() {
        QTest::addColumn<HeicFixture>("fixture");
        QTest::addColumn<bool>("bands");     // decoded band by band while encoded
        QTest::addColumn<double>("minimum"); // PSNR in dB
        const QSize size = photoSize;
        const QSize tile{128, 128};
        QTest::newRow("PQ") << hdrFixture(pq, {.size = size}) << false << minimumPsnr;
        QTest::newRow("HLG") << hdrFixture(hlg, {.size = size}) << false << minimumPsnr;
        QTest::newRow("BT.709 curve, BT.2020 primaries")
            << hdrFixture(bt709Curve, {.size = size}) << false << minimumPsnr;
        QTest::newRow("PQ, limited range")
            << hdrFixture(pq, {.size = size, .fullRange = false}) << false << minimumPsnr;
        QTest::newRow("HLG, 4:4:4")
            << hdrFixture(hlg, {.size = size, .chroma = 444}) << false << minimumPsnr;
        QTest::newRow("PQ, 4:2:2")
            << hdrFixture(pq, {.size = size, .chroma = 422}) << false << minimumPsnr;
        // Through libheif's own conversion to 16-bit RGB. 8-bit PQ codes lie 4 % apart at
        // 100 cd/m², which shows.
        QTest::newRow("PQ, 8-bit") << hdrFixture(pq, {.size = size}, 8) << false << 33.0;
        QTest::newRow("PQ, RGB matrix")
            << hdrFixture(pq, {.size = size, .chroma = 444}, 10, heif_matrix_coefficients_RGB_GBR)
            << false << minimumPsnr;
        QTest::newRow("HLG, 12-bit") << hdrFixture(hlg, {.size = size}, 12) << false << minimumPsnr;
        QTest::newRow("PQ, turned 90")
            << hdrFixture(pq, {.size = size, .rotation = 90}) << false << minimumPsnr;
        QTest::newRow("PQ grid, cropped tiles")
            << hdrFixture(pq, {.size = {500, 380}, .tile = tile}) << true << minimumPsnr;
        QTest::newRow("HLG grid, turned 270")
            << hdrFixture(hlg, {.size = size, .rotation = 270, .tile = tile}) << true
            << minimumPsnr;
        QTest::newRow("BT.709 curve grid")
            << hdrFixture(bt709Curve, {.size = size, .tile = tile}) << true << minimumPsnr;
    }
    void photosAsViewersShowThem() {
        QFETCH(HeicFixture, fixture);
        QFETCH(bool, bands);
        QFETCH(double, minimum);
        const DecodedImage image = decodeHeif(makeHeic(fixture));
        QCOMPARE(!image.isComplete(), bands);
        const QByteArray jpeg = jpegBytesOf(image);
        QVERIFY(!jpegIccProfile(jpeg).isEmpty());
        const QImage shown = shownInSrgb(jpeg);
        QCOMPARE(shown.size(), fixture.size);
        const double decibels = psnr(shown, testPattern(fixture.size));
        QVERIFY2(decibels >= minimum, qPrintable(u"%1 dB"_qs.arg(decibels)));
    }

    // Decoded by ffmpeg's decoder itself and converted where its frame lies, HDR photos give
    // the very JPEG they gave through libheif's decoding.
    void directDecodingAsLibheif_data() {
        QTest::addColumn<HeicFixture>("fixture");
        const QSize size{256, 192};
        const QSize tile{128, 64};
        QTest::newRow("PQ, 4:2:0") << hdrFixture(pq, {.size = size});
        QTest::newRow("HLG, 4:2:2") << hdrFixture(hlg, {.size = size, .chroma = 422});
        QTest::newRow("PQ, 4:2:2, limited range")
            << hdrFixture(pq, {.size = size, .fullRange = false, .chroma = 422});
        QTest::newRow("HLG, 4:2:0, turned 90") << hdrFixture(hlg, {.size = size, .rotation = 90});
        QTest::newRow("PQ, 4:2:2, turned 180")
            << hdrFixture(pq, {.size = size, .rotation = 180, .chroma = 422});
        QTest::newRow("PQ grid, 4:2:2")
            << hdrFixture(pq, {.size = size, .chroma = 422, .tile = tile});
        QTest::newRow("HLG grid, 4:2:0, cropped tiles")
            << hdrFixture(hlg, {.size = {250, 180}, .tile = tile});
        QTest::newRow("PQ grid, 4:2:0, turned 270")
            << hdrFixture(pq, {.size = size, .rotation = 270, .tile = tile});
        QTest::newRow("HLG grid, 4:2:2, BT.709 matrix")
            << hdrFixture(hlg, {.size = size, .chroma = 422, .tile = tile}, 10,
                          heif_matrix_coefficients_ITU_R_BT_709_5);
        QTest::newRow("PQ grid, 4:2:0, 12-bit") << hdrFixture(pq, {.size = size, .tile = tile}, 12);
    }
    void directDecodingAsLibheif() {
        QFETCH(HeicFixture, fixture);
        const QByteArray heic = makeHeic(fixture);
        const ThroughLibheif reference = throughLibheif(heic);
        QVERIFY(reference.directlyDecodable);
        const DecodedImage direct = decodeHeif(heic);
        QVERIFY(std::holds_alternative<PixelBands>(direct.pixels));
        const QImage jpeg = QImage::fromData(jpegBytesOf(direct), "JPEG");
        QCOMPARE(jpeg.size(), fixture.size);
        QCOMPARE(jpeg, QImage::fromData(jpegBytesOf(reference.image), "JPEG"));
    }

    // A grid's tiles are converted one by one: the picture is the whole image's.
    void gridBandsAsWholePicture() {
        const QByteArray heic = makeHeic(hdrFixture(pq, {.size = {200, 150}, .tile = {64, 64}}));
        const QImage bands = shownInSrgb(jpegBytesOf(decodeHeif(heic)));
        const QImage whole = shownInSrgb(jpegBytesOf(decodeHeif(heic, HeifPixels::Whole)));
        const double decibels = psnr(bands, whole);
        QVERIFY2(decibels >= 40, qPrintable(u"%1 dB"_qs.arg(decibels)));
    }
};

QTEST_GUILESS_MAIN(TestHdrToSdr)
#include "tst_hdrtosdr.moc"
