#include "conversionfailure.h"
#include "decodedsamples.h"
#include "heicfixture.h"
#include "heif/heifdecoding.h"
#include "heif/hevcconfiguration.h"
#include "heif/hevcitemdecoder.h"
#include "heif/libheifinit.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <libheif/heif_items.h>

namespace {

// What a fixture's file is made into before it is read.
enum class Change {
    None,
    NoNclxBox,         ///< every nclx box renamed away: the stream's colours count
    NclxBoxDiffers,    ///< every nclx box says BT.709 in limited range, the stream BT.601 full
    GarbledParameters, ///< the hvcC's parameter sets overwritten
    MoreArrays,        ///< the hvcC claims more arrays of parameter sets than it holds
    NoConfiguration,   ///< the hvcC renamed away
    NalLengthTooLong,  ///< the image data's first NAL unit claims more than there is
};

qsizetype boxPayload(const QByteArray &file, const char *type, qsizetype from = 0) {
    const qsizetype at = file.indexOf(type, from);
    return at < 0 ? at : at + 4;
}

QByteArray changed(QByteArray file, Change change) {
    switch (change) {
    case Change::None:
        break;
    case Change::NoNclxBox:
        for (qsizetype at = 0; (at = file.indexOf("colrnclx", at)) >= 0;)
            file.replace(at, 4, "free");
        break;
    case Change::NclxBoxDiffers:
        for (qsizetype at = 0; (at = file.indexOf("colrnclx", at)) >= 0; at += 8) {
            file[at + 12] = 0; // matrix: BT.709
            file[at + 13] = 1;
            file[at + 14] = 0; // limited range
        }
        break;
    case Change::GarbledParameters:
    case Change::MoreArrays:
        for (qsizetype at = 0; (at = boxPayload(file, "hvcC", at)) >= 0;) {
            // 22 bytes of configuration, then the arrays of parameter sets.
            if (change == Change::MoreArrays) {
                file[at + 22] = char(file[at + 22] + 3);
                continue;
            }
            const int arrays = uchar(file[at + 22]);
            qsizetype nal = at + 23;
            for (int array = 0; array < arrays; ++array) {
                const int count = uchar(file[nal + 1]) << 8 | uchar(file[nal + 2]);
                nal += 3;
                for (int i = 0; i < count; ++i) {
                    const int length = uchar(file[nal]) << 8 | uchar(file[nal + 1]);
                    // Past its 2-byte header.
                    for (int byte = 4; byte < 2 + length; ++byte)
                        file[nal + byte] = char(0xA5);
                    nal += 2 + length;
                }
            }
        }
        break;
    case Change::NoConfiguration:
        file.replace("hvcC", "free");
        break;
    case Change::NalLengthTooLong: {
        const qsizetype data = boxPayload(file, "mdat");
        file.replace(data, 4, QByteArray::fromHex("00ffffff"));
        break;
    }
    }
    return file;
}

// The HEVC images of the photo's primary image, as libheif decodes them as coded: the image
// itself, or each tile of its grid.
struct CodedImage {
    heif_item_id item;
    int column = -1; ///< of a tile, or -1
    int row = -1;
};

QList<CodedImage> codedImagesOf(const HeifPhoto &photo) {
    const heif_image_handle *primary = photo.primary.get();
    heif_image_tiling tiling{};
    if (heif_item_get_item_type(photo.context.get(), heif_image_handle_get_item_id(primary)) !=
            heif_fourcc('g', 'r', 'i', 'd') ||
        heif_image_handle_get_image_tiling(primary, 0, &tiling).code != heif_error_Ok) {
        return {{heif_image_handle_get_item_id(primary)}};
    }
    QList<CodedImage> tiles;
    for (uint32_t row = 0; row < tiling.num_rows; ++row) {
        for (uint32_t column = 0; column < tiling.num_columns; ++column) {
            heif_item_id tile = 0;
            heif_image_handle_get_grid_image_tile_id(primary, 0, column, row, &tile);
            tiles.append({tile, int(column), int(row)});
        }
    }
    return tiles;
}

// What libde265 decodes `coded` to through libheif, as coded and stored; empty when it fails.
QByteArray libde265Samples(const HeifPhoto &photo, const CodedImage &coded) {
    return samplesDecodedBy(photo.primary.get(), "libde265",
                            coded.column < 0 ? std::nullopt
                                             : std::optional(QPoint(coded.column, coded.row)));
}

std::optional<DecodedPlanes> decodedDirectly(const HeifPhoto &photo, const CodedImage &coded) {
    return decodeHevcItem(photo.content, photo.context.get(), coded.item, photo.primary.get(), 2);
}

} // namespace

// ffmpeg's HEVC decoder, given the file's own hvcC and image data, decodes the images that
// libheif would decode as coded to the very planes and colours libde265 decodes them to;
// what it can't decode alike goes back to libheif.
class TestHevcItemDecoder : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(initialiseLibheif().code == heif_error_Ok); }

    void sameAsLibde265_data() {
        QTest::addColumn<HeicFixture>("fixture");
        QTest::addColumn<Change>("change");
        QTest::addColumn<int>("matrix"); ///< the colours' matrix the planes must carry
        QTest::newRow("8-bit 4:2:0") << HeicFixture{} << Change::None << 6;
        QTest::newRow("8-bit 4:4:4") << HeicFixture{.chroma = 444} << Change::None << 6;
        QTest::newRow("10-bit 4:2:0") << HeicFixture{.bitDepth = 10} << Change::None << 6;
        QTest::newRow("10-bit 4:2:2")
            << HeicFixture{.bitDepth = 10, .chroma = 422} << Change::None << 6;
        QTest::newRow("10-bit 4:4:4 BT.709")
            << HeicFixture{.bitDepth = 10, .nclxMatrix = 1, .chroma = 444} << Change::None << 1;
        QTest::newRow("12-bit 4:2:0") << HeicFixture{.bitDepth = 12} << Change::None << 6;
        QTest::newRow("12-bit 4:2:2")
            << HeicFixture{.bitDepth = 12, .chroma = 422} << Change::None << 6;
        QTest::newRow("10-bit BT.2020 limited range")
            << HeicFixture{.bitDepth = 10, .nclxMatrix = 9, .fullRange = false} << Change::None
            << 9;
        // Coded 64x48, which the file crops.
        QTest::newRow("odd size") << HeicFixture{.size = {63, 47}} << Change::None << 6;
        QTest::newRow("10-bit 4:2:2, odd size")
            << HeicFixture{.size = {63, 47}, .bitDepth = 10, .chroma = 422} << Change::None << 6;
        QTest::newRow("two slices")
            << HeicFixture{.size = {256, 256}, .slices = 2} << Change::None << 6;
        QTest::newRow("10-bit 4:2:2, two slices")
            << HeicFixture{.size = {256, 256}, .bitDepth = 10, .chroma = 422, .slices = 2}
            << Change::None << 6;
        QTest::newRow("10-bit grid")
            << HeicFixture{.size = {256, 128}, .bitDepth = 10, .tile = {128, 64}} << Change::None
            << 6;
        QTest::newRow("grid of tiles in two slices")
            << HeicFixture{.size = {512, 256}, .bitDepth = 10, .tile = {256, 256}, .slices = 2}
            << Change::None << 6;
        QTest::newRow("no nclx box: the stream's colours")
            << HeicFixture{.bitDepth = 10, .nclxMatrix = 9, .fullRange = false} << Change::NoNclxBox
            << 9;
        QTest::newRow("nclx box over the stream's colours")
            << HeicFixture{.bitDepth = 10, .nclxPrimaries = 1} << Change::NclxBoxDiffers << 1;
        QTest::newRow("grid without nclx boxes")
            << HeicFixture{.size = {256, 128}, .bitDepth = 10, .nclxMatrix = 1, .tile = {128, 64}}
            << Change::NoNclxBox << 1;
        QTest::newRow("grid's nclx box over the stream's colours")
            << HeicFixture{.size = {256, 128},
                           .bitDepth = 10,
                           .nclxPrimaries = 1,
                           .tile = {128, 64}}
            << Change::NclxBoxDiffers << 1;
    }
    void sameAsLibde265() {
        QFETCH(HeicFixture, fixture);
        QFETCH(Change, change);
        QFETCH(int, matrix);
        const HeifPhoto photo(changed(makeHeic(fixture), change));
        heif_color_profile_nclx *box = nullptr;
        const bool hasBox =
            heif_image_handle_get_nclx_color_profile(photo.primary.get(), &box).code ==
            heif_error_Ok;
        heif_nclx_color_profile_free(box);
        // Without a box of its own, a fixture's stream tells its colours (BT.601, full range).
        if (change == Change::NoNclxBox)
            QVERIFY(!hasBox);
        if (change == Change::NclxBoxDiffers)
            QVERIFY(hasBox);
        for (const CodedImage &coded : codedImagesOf(photo)) {
            const std::optional<DecodedPlanes> direct = decodedDirectly(photo, coded);
            QVERIFY(direct);
            QVERIFY(direct->nclx);
            QCOMPARE(int(direct->nclx->matrix_coefficients), matrix);
            const QByteArray libde265 = libde265Samples(photo, coded);
            QVERIFY(!libde265.isEmpty());
            QVERIFY(samplesOf(*direct) == libde265);
        }
        // And so does the photo's decoder.
        HeifPhoto own(photo.content);
        const QList<CodedImage> coded = codedImagesOf(own);
        const DecodedPlanes image = coded.first().column < 0
                                        ? own.decoders.decodeStored(own.primary.get(), 2)
                                        : own.decoders.decodeTileAsCoded(own.primary.get(), 0, 0);
        QVERIFY(image.owner);
        QVERIFY(samplesOf(image) == libde265Samples(own, coded.first()));
    }

    // The hvcC is read from the file's own boxes, which may be cut short or lie about their
    // sizes anywhere: then there is none.
    void configurationInTheBoxes_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("found");
        const QByteArray file = makeHeic();
        const qsizetype meta = file.indexOf("meta") - 4;
        const auto withSize = [&](qsizetype at, const QByteArray &size) {
            return QByteArray(file).replace(at, 4, size);
        };
        QTest::newRow("as made") << file << true;
        QTest::newRow("cut inside its hvcC") << file.left(file.indexOf("hvcC") + 8) << false;
        QTest::newRow("meta larger than the file")
            << withSize(meta, QByteArray::fromHex("7fffffff")) << false;
        QTest::newRow("meta shorter than its boxes")
            << withSize(meta, QByteArray::fromHex("00000010")) << false;
        QTest::newRow("ipco smaller than a box header")
            << withSize(file.indexOf("ipco") - 4, QByteArray::fromHex("00000004")) << false;
        QTest::newRow("ipma naming a property beyond ipco")
            << QByteArray(file).replace(file.indexOf("ipma") + 4 + 4 + 4 + 2 + 1, 1,
                                        QByteArray::fromHex("7f"))
            << false;
        QTest::newRow("hvcC renamed") << QByteArray(file).replace("hvcC", "free") << false;
    }
    void configurationInTheBoxes() {
        QFETCH(QByteArray, file);
        QFETCH(bool, found);
        // The fixture's image is its first item.
        const QByteArrayView configuration = hevcConfigurationOf(file, 1);
        QCOMPARE(!configuration.isEmpty(), found);
        if (found)
            QCOMPARE(configuration.front(), '\x01'); // its version
    }

    // What ffmpeg can't take as the file gives it is left to libheif, whose conversion either
    // succeeds or fails with its message, leaving no file.
    void damagedLeftToLibheif_data() {
        QTest::addColumn<HeicFixture>("fixture");
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("direct"); ///< whether ffmpeg still decodes it
        const HeicFixture single{.size = {128, 128}, .bitDepth = 10, .chroma = 422};
        const HeicFixture grid{.size = {256, 128}, .bitDepth = 10, .tile = {128, 128}};
        QTest::newRow("garbled parameter sets") << single << Change::GarbledParameters << false;
        QTest::newRow("garbled parameter sets, grid") << grid << Change::GarbledParameters << false;
        QTest::newRow("more arrays than the hvcC holds") << single << Change::MoreArrays << false;
        QTest::newRow("no hvcC") << single << Change::NoConfiguration << false;
        QTest::newRow("NAL unit beyond the data") << single << Change::NalLengthTooLong << false;
    }
    void damagedLeftToLibheif() {
        QFETCH(HeicFixture, fixture);
        QFETCH(Change, change);
        QFETCH(bool, direct);
        const QByteArray file = changed(makeHeic(fixture), change);
        QVERIFY(file != makeHeic(fixture));
        try {
            const HeifPhoto photo(file);
            for (const CodedImage &coded : codedImagesOf(photo))
                QCOMPARE(decodedDirectly(photo, coded).has_value(), direct);
        } catch (const ConversionError &) {
            // libheif refuses the file as it reads it: nothing to decode.
        }
        const QTemporaryDir folder;
        const QString input = folder.filePath(u"damaged.heic"_qs);
        writeFixture(input, file);
        const std::optional<QString> failure = conversionFailure(input);
        const QStringList made = QDir(folder.path()).entryList(QDir::Files);
        if (failure) {
            QVERIFY(failure->startsWith(u"Cannot decode the HEIF image"_qs));
            QCOMPARE(made, QStringList{u"damaged.heic"_qs});
        } else {
            QCOMPARE(made.size(), 2);
        }
    }
};

QTEST_GUILESS_MAIN(TestHevcItemDecoder)
#include "tst_hevcitemdecoder.moc"
