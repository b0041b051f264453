#include "core/heifpointers.h"
#include "decodedsamples.h"
#include "heicfixture.h"
#include "heif/heifdecoding.h"
#include "heif/libheifinit.h"

#include <QTest>

#include <libheif/heif_items.h>

#include <array>

namespace {

bool haveDecoder(const char *name) {
    std::array<const heif_decoder_descriptor *, 16> decoders{};
    const int count =
        heif_get_decoder_descriptors(heif_compression_HEVC, decoders.data(), int(decoders.size()));
    for (int i = 0; i < count; ++i) {
        if (qstrcmp(heif_decoder_descriptor_get_id_name(decoders[size_t(i)]), name) == 0)
            return true;
    }
    return false;
}

} // namespace

// libheif's ffmpeg decoder is faster than libde265, but its plugin passes ffmpeg only part of
// some streams and copies only some layouts: it is chosen only where it decodes like libde265.
class TestDecoderChoice : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(initialiseLibheif().code == heif_error_Ok);
        if (!haveDecoder("ffmpeg") || !haveDecoder("libde265"))
            QSKIP("This test needs libheif's ffmpeg and libde265 decoders.");
    }

    void ffmpegOnlyWhereItDecodesAlike_data() {
        QTest::addColumn<HeicFixture>("fixture");
        QTest::addColumn<bool>("ffmpeg");
        QTest::newRow("8-bit 4:2:0") << HeicFixture{} << true;
        QTest::newRow("10-bit 4:2:0") << HeicFixture{.bitDepth = 10} << true;
        QTest::newRow("10-bit 4:2:0 BT.709, limited range, turned")
            << HeicFixture{.size = {128, 64},
                           .bitDepth = 10,
                           .rotation = 90,
                           .nclxMatrix = 1,
                           .fullRange = false}
            << true;
        QTest::newRow("10-bit 4:2:0 grid")
            << HeicFixture{.size = {256, 128}, .bitDepth = 10, .tile = {128, 64}} << true;
        QTest::newRow("12-bit") << HeicFixture{.bitDepth = 12} << false;
        QTest::newRow("10-bit 4:2:2") << HeicFixture{.bitDepth = 10, .chroma = 422} << false;
        QTest::newRow("8-bit 4:4:4") << HeicFixture{.chroma = 444} << false;
        // Coded 64x48, which the file crops.
        QTest::newRow("odd size") << HeicFixture{.size = {63, 47}} << true;
        QTest::newRow("alpha") << HeicFixture{.alpha = true} << false;
        QTest::newRow("two slices") << HeicFixture{.size = {256, 256}, .slices = 2} << false;
        QTest::newRow("10-bit, two slices")
            << HeicFixture{.size = {256, 256}, .bitDepth = 10, .slices = 2} << false;
        QTest::newRow("grid of tiles in two slices")
            << HeicFixture{.size = {512, 256}, .bitDepth = 10, .tile = {256, 256}, .slices = 2}
            << false;
    }
    void ffmpegOnlyWhereItDecodesAlike() {
        QFETCH(HeicFixture, fixture);
        QFETCH(bool, ffmpeg);
        const HeifPhoto photo(makeHeic(fixture));
        const heif_item_id primary = heif_image_handle_get_item_id(photo.primary.get());
        QCOMPARE(ffmpegDecodesAlike(photo.context.get(), primary), ffmpeg);
        const QByteArray libde265 = samplesDecodedBy(photo.primary.get(), "libde265");
        QVERIFY(!libde265.isEmpty());
        if (ffmpeg)
            QVERIFY(samplesDecodedBy(photo.primary.get(), "ffmpeg") == libde265);
    }

    // Where ffmpeg would decode a different picture or fail, the photo's decoding gets libde265's.
    void photoDecodedAsLibde265Does_data() {
        QTest::addColumn<HeicFixture>("fixture");
        QTest::newRow("10-bit 4:2:0") << HeicFixture{.bitDepth = 10};
        QTest::newRow("two slices") << HeicFixture{.size = {256, 256}, .slices = 2};
        QTest::newRow("odd size") << HeicFixture{.size = {63, 47}};
        QTest::newRow("10-bit 4:2:2") << HeicFixture{.bitDepth = 10, .chroma = 422};
    }
    void photoDecodedAsLibde265Does() {
        QFETCH(HeicFixture, fixture);
        HeifPhoto photo(makeHeic(fixture));
        const DecodedPlanes image = photo.decoders.decodeStored(photo.primary.get(), 2);
        const QByteArray libde265 = samplesDecodedBy(photo.primary.get(), "libde265");
        QVERIFY(!libde265.isEmpty());
        QVERIFY(samplesOf(image) == libde265);
    }
};

QTEST_GUILESS_MAIN(TestDecoderChoice)
#include "tst_decoderchoice.moc"
