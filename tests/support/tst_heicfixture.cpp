#include "core/heifpointers.h"
#include "exifblob.h"
#include "heicfixture.h"
#include "heif/libheifinit.h"
#include "testpattern.h"

#include <QColorSpace>
#include <QTest>

// The fixtures are checked with libheif's own decoder, so that the conversion tests can trust
// them.
class TestHeicFixture : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QCOMPARE(initialiseLibheif().code, heif_error_Ok); }

    void decodesAsSpecified_data() {
        QTest::addColumn<HeicFixture>("fixture");
        QTest::newRow("plain") << HeicFixture{};
        for (int rotation : {90, 180, 270}) {
            QTest::addRow("rotation %d", rotation)
                << HeicFixture{.size = {80, 48}, .rotation = rotation};
        }
        QTest::newRow("mirrored") << HeicFixture{.size = {80, 48}, .mirrored = true};
        QTest::newRow("odd size") << HeicFixture{.size = {33, 17}};
        QTest::newRow("alpha") << HeicFixture{.alpha = true};
        QTest::newRow("10-bit") << HeicFixture{.bitDepth = 10};
        QTest::newRow("10-bit alpha") << HeicFixture{.bitDepth = 10, .alpha = true};
        QTest::newRow("exif") << HeicFixture{
            .exifItem = heifExifItem(makeExifTiff(TiffByteOrder::BigEndian, 6))};
        QTest::newRow("icc") << HeicFixture{.iccProfile =
                                                QColorSpace(QColorSpace::DisplayP3).iccProfile()};
        QTest::newRow("nclx P3") << HeicFixture{.nclxPrimaries =
                                                    heif_color_primaries_SMPTE_EG_432_1};
        QTest::newRow("BT.709 matrix")
            << HeicFixture{.nclxMatrix = heif_matrix_coefficients_ITU_R_BT_709_5};
        QTest::newRow("limited range") << HeicFixture{.fullRange = false};
        QTest::newRow("4:4:4") << HeicFixture{.chroma = 444};
        QTest::newRow("two slices") << HeicFixture{.size = {256, 256}, .slices = 2};
        QTest::newRow("x265's fastest preset") << HeicFixture{.preset = "ultrafast"};
    }
    void decodesAsSpecified() {
        QFETCH(HeicFixture, fixture);
        const QByteArray file = makeHeic(fixture);
        HeifContextPtr context(heif_context_alloc());
        QCOMPARE(heif_context_read_from_memory_without_copy(context.get(), file.constData(),
                                                            size_t(file.size()), nullptr)
                     .code,
                 heif_error_Ok);
        heif_image_handle *primary = nullptr;
        QCOMPARE(heif_context_get_primary_image_handle(context.get(), &primary).code,
                 heif_error_Ok);
        const HeifImageHandlePtr handle(primary);

        QCOMPARE(heif_image_handle_get_luma_bits_per_pixel(handle.get()), fixture.bitDepth);
        QCOMPARE(bool(heif_image_handle_has_alpha_channel(handle.get())), fixture.alpha);
        QCOMPARE(storedExifItem(handle.get()), fixture.exifItem);
        QCOMPARE(storedIcc(handle.get()), fixture.iccProfile);
        // Without an nclx box, the HEVC stream describes BT.601 full range itself.
        if (const HeifNclxPtr nclx = storedNclx(handle.get())) {
            if (fixture.nclxPrimaries != 0)
                QCOMPARE(int(nclx->color_primaries), fixture.nclxPrimaries);
            QCOMPARE(int(nclx->matrix_coefficients), fixture.nclxMatrix);
            QCOMPARE(bool(nclx->full_range_flag), fixture.fullRange);
        } else {
            QCOMPARE(fixture.nclxPrimaries, 0);
            QCOMPARE(fixture.nclxMatrix, int(heif_matrix_coefficients_ITU_R_BT_601_6));
            QVERIFY(fixture.fullRange);
        }
        heif_colorspace colorspace = heif_colorspace_undefined;
        heif_chroma chroma = heif_chroma_undefined;
        QCOMPARE(
            heif_image_handle_get_preferred_decoding_colorspace(handle.get(), &colorspace, &chroma)
                .code,
            heif_error_Ok);
        QCOMPARE(chroma, fixture.chroma == 444 ? heif_chroma_444 : heif_chroma_420);

        heif_image *decoded = nullptr;
        QCOMPARE(heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB,
                                   heif_chroma_interleaved_RGB, nullptr)
                     .code,
                 heif_error_Ok);
        const HeifImagePtr image(decoded);
        int stride = 0;
        const uint8_t *plane =
            heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
        const QImage shown(plane, heif_image_get_width(image.get(), heif_channel_interleaved),
                           heif_image_get_height(image.get(), heif_channel_interleaved), stride,
                           QImage::Format_RGB888);
        QCOMPARE(shown.size(), fixture.size);
        const QString mismatch = patternMismatch(shown);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }

private:
    static QByteArray storedExifItem(const heif_image_handle *handle) {
        heif_item_id id = 0;
        if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) == 0)
            return {};
        QByteArray item(qsizetype(heif_image_handle_get_metadata_size(handle, id)), '\0');
        heif_image_handle_get_metadata(handle, id, item.data());
        return item;
    }

    static QByteArray storedIcc(const heif_image_handle *handle) {
        QByteArray icc(qsizetype(heif_image_handle_get_raw_color_profile_size(handle)), '\0');
        if (!icc.isEmpty())
            heif_image_handle_get_raw_color_profile(handle, icc.data());
        return icc;
    }

    static HeifNclxPtr storedNclx(const heif_image_handle *handle) {
        heif_color_profile_nclx *nclx = nullptr;
        heif_image_handle_get_nclx_color_profile(handle, &nclx);
        return HeifNclxPtr(nclx);
    }
};

QTEST_GUILESS_MAIN(TestHeicFixture)
#include "tst_heicfixture.moc"
