#include "colour/ycbcrtorgb.h"
#include "core/heifpointers.h"
#include "heicfixture.h"
#include "heif/libheifinit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <vector>

namespace {

struct Decoded {
    HeifImagePtr ycbcr; ///< the planes as coded
    HeifImagePtr rgb;   ///< libheif's 16-bit RGB of them
};

// `content`'s primary image decoded both ways: whole, or its top left tile.
Decoded decodedBothWays(const QByteArray &content, bool tile = false) {
    HeifContextPtr context(heif_context_alloc());
    heif_context_read_from_memory_without_copy(context.get(), content.constData(),
                                               size_t(content.size()), nullptr);
    heif_image_handle *primary = nullptr;
    heif_context_get_primary_image_handle(context.get(), &primary);
    const HeifImageHandlePtr handle(primary);
    const HeifDecodingOptionsPtr options(heif_decoding_options_alloc());
    options->ignore_transformations = tile;
    const auto decode = [&](heif_colorspace colorspace, heif_chroma chroma) {
        heif_image *image = nullptr;
        if (tile) {
            heif_image_handle_decode_image_tile(handle.get(), &image, colorspace, chroma,
                                                options.get(), 0, 0);
        } else {
            heif_decode_image(handle.get(), &image, colorspace, chroma, options.get());
        }
        return HeifImagePtr(image);
    };
    return {decode(heif_colorspace_undefined, heif_chroma_undefined),
            decode(heif_colorspace_RGB, heif_chroma_interleaved_RRGGBB_LE)};
}

// Rows of interleaved 10-bit R'G'B' codes.
using Codes = std::vector<std::vector<uint16_t>>;

Codes codesOf(const YCbCrToRgb &conversion) {
    Codes codes(size_t(conversion.height()), std::vector<uint16_t>(3 * size_t(conversion.width())));
    for (int y = 0; y < conversion.height(); ++y)
        conversion.row(y, 0, conversion.width(), codes[size_t(y)].data());
    return codes;
}

Codes codesOf(const heif_image *rgb) {
    int stride = 0;
    const uint8_t *plane = heif_image_get_plane_readonly(rgb, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(rgb, heif_channel_interleaved);
    Codes codes;
    for (int y = 0; y < heif_image_get_height(rgb, heif_channel_interleaved); ++y) {
        const auto *row = reinterpret_cast<const uint16_t *>(plane + qsizetype(y) * stride);
        codes.emplace_back(row, row + 3 * width);
    }
    return codes;
}

// The largest difference between two pictures of codes.
int largestDifference(const Codes &a, const Codes &b) {
    int largest = a.size() == b.size() ? 0 : 1 << 16;
    for (size_t y = 0; y < std::min(a.size(), b.size()); ++y) {
        if (a[y].size() != b[y].size())
            return 1 << 16;
        for (size_t i = 0; i < a[y].size(); ++i)
            largest = std::max(largest, std::abs(int(a[y][i]) - int(b[y][i])));
    }
    return largest;
}

heif_color_profile_nclx nclxOf(int primaries, int matrix) {
    heif_color_profile_nclx nclx{};
    nclx.color_primaries = heif_color_primaries(primaries);
    nclx.matrix_coefficients = heif_matrix_coefficients(matrix);
    return nclx;
}

} // namespace

class TestYCbCrToRgb : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QCOMPARE(initialiseLibheif().code, heif_error_Ok); }

    // The codes libheif's conversion gives, but for rounding, for every chroma layout, range and
    // matrix.
    void sameAsLibheif_data() {
        QTest::addColumn<HeicFixture>("fixture");
        const QSize size{128, 96};
        QTest::newRow("4:2:0, BT.601") << HeicFixture{.size = size, .bitDepth = 10};
        QTest::newRow("4:2:2") << HeicFixture{.size = size, .bitDepth = 10, .chroma = 422};
        QTest::newRow("4:4:4") << HeicFixture{.size = size, .bitDepth = 10, .chroma = 444};
        QTest::newRow("odd size, 4:2:0") << HeicFixture{.size = {127, 95}, .bitDepth = 10};
        QTest::newRow("odd width, 4:2:2")
            << HeicFixture{.size = {127, 96}, .bitDepth = 10, .chroma = 422};
        QTest::newRow("limited range")
            << HeicFixture{.size = size, .bitDepth = 10, .fullRange = false};
        QTest::newRow("BT.709 matrix")
            << HeicFixture{.size = size, .bitDepth = 10, .nclxMatrix = 1};
        QTest::newRow("BT.2020 matrix, limited range, 4:2:2") << HeicFixture{.size = size,
                                                                             .bitDepth = 10,
                                                                             .nclxPrimaries = 9,
                                                                             .nclxMatrix = 9,
                                                                             .fullRange = false,
                                                                             .chroma = 422};
        QTest::newRow("matrix of BT.2020's primaries")
            << HeicFixture{.size = size, .bitDepth = 10, .nclxPrimaries = 9, .nclxMatrix = 12};
        QTest::newRow("unspecified matrix, as BT.601")
            << HeicFixture{.size = size, .bitDepth = 10, .nclxMatrix = 2};
    }
    void sameAsLibheif() {
        QFETCH(HeicFixture, fixture);
        const Decoded decoded = decodedBothWays(makeHeic(fixture));
        const std::optional<YCbCrToRgb> conversion =
            YCbCrToRgb::of(DecodedPlanes::of(decoded.ycbcr.get()));
        QVERIFY(conversion);
        QCOMPARE(QSize(conversion->width(), conversion->height()), fixture.size);
        QCOMPARE(conversion->bitDepth(), 10);
        const int largest = largestDifference(codesOf(*conversion), codesOf(decoded.rgb.get()));
        QVERIFY2(largest <= 1, qPrintable(QString::number(largest)));
    }

    void corpusTiles_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("Canon, PQ, 4:2:2") << u"Exiv2__exiv2/test/data/Canon.HIF"_qs;
        QTest::newRow("Sony, 4:2:2") << u"bigcat88__pillow_heif/tests/images/heif_other/cat.hif"_qs;
    }
    void corpusTiles() {
        QFETCH(QString, file);
        const QString corpus = qEnvironmentVariable("VELTRIA_CORPUS");
        if (corpus.isEmpty() || !QFileInfo(corpus).isDir())
            QSKIP("VELTRIA_CORPUS doesn't name the corpus folder; this test needs its photos.");
        QFile photo(QDir(corpus).filePath(file));
        QVERIFY(photo.open(QIODevice::ReadOnly));
        const Decoded decoded = decodedBothWays(photo.readAll(), true);
        const std::optional<YCbCrToRgb> conversion =
            YCbCrToRgb::of(DecodedPlanes::of(decoded.ycbcr.get()));
        QVERIFY(conversion);
        const int largest = largestDifference(codesOf(*conversion), codesOf(decoded.rgb.get()));
        QVERIFY2(largest <= 1, qPrintable(QString::number(largest)));
    }

    void layoutsLeftToLibheif() {
        // 8-bit planes go through libheif's own conversion.
        const Decoded decoded = decodedBothWays(makeHeic());
        QVERIFY(!YCbCrToRgb::of(DecodedPlanes::of(decoded.ycbcr.get())));
        QVERIFY(!YCbCrToRgb::of(DecodedPlanes::of(decoded.rgb.get())));
    }

    void matrices_data() {
        QTest::addColumn<int>("primaries");
        QTest::addColumn<int>("matrix");
        QTest::addColumn<bool>("converted");
        QTest::newRow("BT.709") << 1 << 1 << true;
        QTest::newRow("BT.601") << 1 << 6 << true;
        QTest::newRow("BT.2020 non-constant luminance") << 9 << 9 << true;
        QTest::newRow("from BT.2020's primaries") << 9 << 12 << true;
        QTest::newRow("from unknown primaries") << 2 << 12 << false;
        QTest::newRow("RGB itself") << 1 << 0 << false;
        QTest::newRow("YCgCo") << 1 << 8 << false;
        QTest::newRow("BT.2020 constant luminance") << 9 << 10 << false;
        QTest::newRow("ICtCp") << 9 << 14 << false;
    }
    void matrices() {
        QFETCH(int, primaries);
        QFETCH(int, matrix);
        QFETCH(bool, converted);
        QCOMPARE(YCbCrToRgb::converts(nclxOf(primaries, matrix)), converted);
    }
};

QTEST_GUILESS_MAIN(TestYCbCrToRgb)
#include "tst_ycbcrtorgb.moc"
