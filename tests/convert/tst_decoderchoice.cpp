#include "heicfixture.h"
#include "heifdecoding.h"
#include "heifpointers.h"
#include "libheifinit.h"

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

// The colours `image` describes, and every sample of it, plane after plane as coded, each plane
// as wide as it is.
QByteArray samplesOf(const heif_image *image) {
    QByteArray samples;
    heif_color_profile_nclx *described = nullptr;
    if (heif_image_get_nclx_color_profile(image, &described).code == heif_error_Ok) {
        const HeifNclxPtr nclx(described);
        samples = QByteArray::number(nclx->color_primaries) + ' ' +
                  QByteArray::number(nclx->transfer_characteristics) + ' ' +
                  QByteArray::number(nclx->matrix_coefficients) + ' ' +
                  QByteArray::number(nclx->full_range_flag) + '\n';
    }
    for (const heif_channel channel : ycbcrChannels) {
        int stride = 0;
        const uint8_t *plane = heif_image_get_plane_readonly(image, channel, &stride);
        const int bytes = heif_image_get_width(image, channel) *
                          ((heif_image_get_bits_per_pixel(image, channel) + 7) / 8);
        for (int y = 0; plane && y < heif_image_get_height(image, channel); ++y)
            samples.append(reinterpret_cast<const char *>(plane) + qsizetype(y) * stride, bytes);
    }
    return samples;
}

// The primary image's samples as `decoder` decodes them, as stored; empty when it fails.
QByteArray samplesDecodedBy(const HeifPhoto &photo, const char *decoder) {
    HeifDecodingOptionsPtr options(heif_decoding_options_alloc());
    options->decoder_id = decoder;
    options->ignore_transformations = 1;
    heif_image *decoded = nullptr;
    if (heif_decode_image(photo.primary.get(), &decoded, heif_colorspace_undefined,
                          heif_chroma_undefined, options.get())
            .code != heif_error_Ok) {
        return {};
    }
    const HeifImagePtr image(decoded);
    return samplesOf(image.get());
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
        const QByteArray libde265 = samplesDecodedBy(photo, "libde265");
        QVERIFY(!libde265.isEmpty());
        if (ffmpeg)
            QVERIFY(samplesDecodedBy(photo, "ffmpeg") == libde265);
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
        const HeifImagePtr image = photo.decoders.decodeStored(photo.primary.get());
        const QByteArray libde265 = samplesDecodedBy(photo, "libde265");
        QVERIFY(!libde265.isEmpty());
        QVERIFY(samplesOf(image.get()) == libde265);
    }
};

QTEST_GUILESS_MAIN(TestDecoderChoice)
#include "tst_decoderchoice.moc"
