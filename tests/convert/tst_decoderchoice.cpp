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
QByteArray samplesOf(const DecodedPlanes &image) {
    QByteArray samples;
    if (image.nclx) {
        samples = QByteArray::number(image.nclx->color_primaries) + ' ' +
                  QByteArray::number(image.nclx->transfer_characteristics) + ' ' +
                  QByteArray::number(image.nclx->matrix_coefficients) + ' ' +
                  QByteArray::number(image.nclx->full_range_flag) + '\n';
    }
    samples += QByteArray::number(int(image.chroma)) + ' ' + QByteArray::number(image.bits) + '\n';
    const int bytes = (image.bits + 7) / 8;
    for (int i = 0; i < image.planeCount(); ++i) {
        const DecodedPlanes::Plane &plane = image.planes[size_t(i)];
        for (int y = 0; plane.bits && y < plane.size.height(); ++y) {
            samples.append(reinterpret_cast<const char *>(plane.bits) + y * plane.stride,
                           plane.size.width() * bytes);
        }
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
    return samplesOf(DecodedPlanes::of(image.get()));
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
        const DecodedPlanes image = photo.decoders.decodeStored(photo.primary.get(), 2);
        const QByteArray libde265 = samplesDecodedBy(photo, "libde265");
        QVERIFY(!libde265.isEmpty());
        QVERIFY(samplesOf(image) == libde265);
    }
};

QTEST_GUILESS_MAIN(TestDecoderChoice)
#include "tst_decoderchoice.moc"
