#include "heicfixture.h"
#include "heif/heifdecoder.h"
#include "imagecompare.h"
#include "jpeg/jpegencoder.h"
#include "jpegcheck.h"
#include "testpattern.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <libheif/heif.h>

namespace {

// Decoded, a JPEG of the YCbCr path may differ from the RGB path's by rounding and by how the
// chroma is resampled, never by a visible amount.
constexpr double minimumPsnr = 40;
// Deeper samples keep more of their precision: 45 dB over the picture, 44 dB in the blocks at its
// right and bottom edges, where the last partial blocks are padded differently.
constexpr double minimumDeepPsnr = 45;
constexpr double minimumDeepEdgePsnr = 44;
// To turn 4:2:2 sideways, libheif first interpolates its chroma to 4:4:4, while the YCbCr path
// averages the samples themselves: the quadrants' sharp colour edges differ by that much.
constexpr double minimumDeepSidewaysPsnr = 40;

// The fixture encoder pads smaller pictures to 64 samples and crops them back; libheif 1.19
// then turns or mirrors one chroma column or row too many, which shows in its RGB as well.
constexpr QSize turnedSize{128, 64};

QImage jpegOf(const DecodedImage &image) {
    return QImage::fromData(jpegBytesOf(image), "JPEG");
}

bool isYCbCr(const DecodedImage &image) {
    if (const auto *bands = std::get_if<PixelBands>(&image.pixels))
        return bands->ycbcr;
    return !std::holds_alternative<RgbPixels>(image.pixels);
}

// Empty when the JPEGs of both paths show the same picture, also in the last blocks on the
// right and at the bottom, which libjpeg reads beyond the picture's edge; otherwise where not.
QString differenceFromRgbPath(const QByteArray &content, const DecodedImage &ycbcr,
                              double minimum = minimumPsnr, double edgeMinimum = minimumPsnr) {
    const QImage fast = jpegOf(ycbcr);
    const QImage reference = jpegOf(decodeHeif(content, HeifPixels::Rgb));
    if (fast.size() != reference.size() || fast.isNull())
        return u"%1x%2 instead of %3x%4"_qs.arg(fast.width())
            .arg(fast.height())
            .arg(reference.width())
            .arg(reference.height());
    const int width = fast.width();
    const int height = fast.height();
    const int band = qMin(YCbCrPlanes::lumaBlock, qMin(width, height));
    const QRect areas[] = {fast.rect(), QRect(width - band, 0, band, height),
                           QRect(0, height - band, width, band)};
    QStringList differences;
    for (const QRect &area : areas) {
        const double decibels = psnr(fast, reference, area);
        if (decibels < (area == fast.rect() ? minimum : edgeMinimum)) {
            differences.append(u"%1 dB in %2x%3+%4+%5"_qs.arg(decibels)
                                   .arg(area.width())
                                   .arg(area.height())
                                   .arg(area.x())
                                   .arg(area.y()));
        }
    }
    return differences.join(u"; "_qs);
}

} // namespace

// A photo whose decoded planes are exactly what a JPEG stores (8-bit YCbCr 4:2:0, BT.601 full
// range, no alpha) goes to the encoder as it is; anything else goes through libheif's RGB.
class TestYCbCrPath : public QObject {
    Q_OBJECT

private slots:
    void layoutForColourDescription_data() {
        QTest::addColumn<HeicFixture>("fixture");
        QTest::addColumn<bool>("ycbcr");
        QTest::newRow("8-bit 4:2:0, BT.601 full range in the stream") << HeicFixture{} << true;
        QTest::newRow("nclx Display P3 primaries, BT.601 matrix")
            << HeicFixture{.nclxPrimaries = heif_color_primaries_SMPTE_EG_432_1} << true;
        QTest::newRow("nclx BT.470 B/G matrix")
            << HeicFixture{.nclxMatrix = heif_matrix_coefficients_ITU_R_BT_470_6_System_B_G}
            << true;
        QTest::newRow("nclx unspecified matrix, which libheif reads as BT.601")
            << HeicFixture{.nclxMatrix = heif_matrix_coefficients_unspecified} << true;
        QTest::newRow("ICC profile")
            << HeicFixture{.iccProfile = QColorSpace(QColorSpace::AdobeRgb).iccProfile()} << true;
        QTest::newRow("odd size") << HeicFixture{.size = {63, 47}} << true;
        for (int rotation : {90, 180, 270}) {
            QTest::addRow("turned %d", rotation)
                << HeicFixture{.size = turnedSize, .rotation = rotation} << true;
        }
        QTest::newRow("mirrored") << HeicFixture{.size = turnedSize, .mirrored = true} << true;
        QTest::newRow("nclx BT.709 matrix")
            << HeicFixture{.nclxMatrix = heif_matrix_coefficients_ITU_R_BT_709_5} << false;
        QTest::newRow("nclx BT.2020 matrix")
            << HeicFixture{.nclxMatrix =
                               heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance}
            << false;
        QTest::newRow("limited range, stretched to full")
            << HeicFixture{.fullRange = false} << true;
        QTest::newRow("alpha") << HeicFixture{.alpha = true} << false;
        QTest::newRow("10-bit") << HeicFixture{.bitDepth = 10} << true;
        QTest::newRow("10-bit 4:4:4, BT.709 matrix")
            << HeicFixture{.bitDepth = 10,
                           .nclxMatrix = heif_matrix_coefficients_ITU_R_BT_709_5,
                           .chroma = 444}
            << true;
        QTest::newRow("10-bit, alpha") << HeicFixture{.bitDepth = 10, .alpha = true} << false;
        QTest::newRow("10-bit, BT.2020 constant luminance matrix")
            << HeicFixture{.bitDepth = 10,
                           .nclxMatrix =
                               heif_matrix_coefficients_ITU_R_BT_2020_2_constant_luminance}
            << false;
        QTest::newRow("10-bit, matrix derived from the primaries")
            << HeicFixture{.bitDepth = 10,
                           .nclxPrimaries = heif_color_primaries_SMPTE_EG_432_1,
                           .nclxMatrix =
                               heif_matrix_coefficients_chromaticity_derived_non_constant_luminance}
            << false;
        QTest::newRow("4:4:4") << HeicFixture{.chroma = 444} << false;
        // libheif makes the chroma 4:4:4 to turn 4:2:0 planes of an odd size.
        QTest::newRow("odd size turned") << HeicFixture{.size = {63, 47}, .rotation = 90} << false;
    }
    void layoutForColourDescription() {
        QFETCH(HeicFixture, fixture);
        QFETCH(bool, ycbcr);
        const DecodedImage image = decodeHeif(makeHeic(fixture));
        QCOMPARE(isYCbCr(image), ycbcr);
        const QImage jpeg = jpegOf(image);
        QCOMPARE(jpeg.size(), fixture.size);
        const QString mismatch = patternMismatch(jpeg);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }

    void samePictureAsRgbPath_data() {
        QTest::addColumn<HeicFixture>("fixture");
        QTest::newRow("64x48") << HeicFixture{};
        QTest::newRow("odd width") << HeicFixture{.size = {63, 48}};
        QTest::newRow("odd height") << HeicFixture{.size = {64, 47}};
        QTest::newRow("63x47") << HeicFixture{.size = {63, 47}};
        QTest::newRow("smaller than a block") << HeicFixture{.size = {10, 6}};
        QTest::newRow("300x201") << HeicFixture{.size = {300, 201}};
        QTest::newRow("limited range") << HeicFixture{.fullRange = false};
        QTest::newRow("limited range, odd size")
            << HeicFixture{.size = {63, 47}, .fullRange = false};
        for (int rotation : {90, 180, 270}) {
            QTest::addRow("turned %d", rotation)
                << HeicFixture{.size = turnedSize, .rotation = rotation};
        }
        QTest::newRow("mirrored") << HeicFixture{.size = turnedSize, .mirrored = true};
    }
    void samePictureAsRgbPath() {
        QFETCH(HeicFixture, fixture);
        const QByteArray content = makeHeic(fixture);
        const DecodedImage image = decodeHeif(content);
        QVERIFY(isYCbCr(image));
        const QString difference = differenceFromRgbPath(content, image);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // A grid of tiles is decoded a row of tiles at a time while the encoder reads the row
    // before; its JPEG is the very one of the whole decoded picture.
    void gridBandsAsWholePicture_data() {
        QTest::addColumn<HeicFixture>("fixture");
        QTest::newRow("tiles fill the picture")
            << HeicFixture{.size = {256, 128}, .tile = {64, 64}};
        QTest::newRow("grid crops the last column and row")
            << HeicFixture{.size = {200, 150}, .tile = {64, 64}};
        QTest::newRow("odd size") << HeicFixture{.size = {191, 141}, .tile = {64, 64}};
        QTest::newRow("last band shorter than a block")
            << HeicFixture{.size = {128, 136}, .tile = {64, 64}};
        QTest::newRow("one row of tiles") << HeicFixture{.size = {300, 64}, .tile = {64, 64}};
        QTest::newRow("one column of tiles") << HeicFixture{.size = {64, 300}, .tile = {64, 64}};
        QTest::newRow("wide tiles") << HeicFixture{.size = {256, 192}, .tile = {128, 64}};
        QTest::newRow("limited range")
            << HeicFixture{.size = {200, 150}, .fullRange = false, .tile = {64, 64}};
        QTest::newRow("limited range, turned 90") << HeicFixture{
            .size = {256, 192}, .rotation = 90, .fullRange = false, .tile = {64, 64}};
        for (int rotation : {90, 180, 270}) {
            QTest::addRow("turned %d", rotation)
                << HeicFixture{.size = {256, 192}, .rotation = rotation, .tile = {64, 64}};
        }
        // Turning brings the tiles the grid cuts to the top: a first band of 16 rows.
        for (int rotation : {180, 270}) {
            QTest::addRow("turned %d, the cut tiles first", rotation)
                << HeicFixture{.size = {256, 208}, .rotation = rotation, .tile = {64, 64}};
        }
    }
    void gridBandsAsWholePicture() {
        QFETCH(HeicFixture, fixture);
        const QByteArray content = makeHeic(fixture);
        const DecodedImage bands = decodeHeif(content);
        QVERIFY(!bands.isComplete());
        QVERIFY(isYCbCr(bands));
        QCOMPARE(bands.size(), fixture.size);
        const DecodedImage whole = decodeHeif(content, HeifPixels::Whole);
        QVERIFY(std::holds_alternative<YCbCrPlanes>(whole.pixels));
        QVERIFY(jpegBytesOf(bands) == jpegBytesOf(whole));
        const QString difference = differenceFromRgbPath(content, decodeHeif(content));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        const QString mismatch = patternMismatch(jpegOf(decodeHeif(content)));
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }

    // Grids whose planes aren't the JPEG's YCbCr go band by band too, each tile converted to
    // RGB by libheif on its own. Only the chroma next to the tiles' edges may differ from the
    // whole picture's conversion.
    void gridRgbBands_data() {
        QTest::addColumn<HeicFixture>("fixture");
        QTest::newRow("BT.709 matrix")
            << HeicFixture{.size = {200, 150},
                           .nclxMatrix = heif_matrix_coefficients_ITU_R_BT_709_5,
                           .tile = {64, 64}};
        QTest::newRow("10-bit, transparent")
            << HeicFixture{.size = {200, 150}, .bitDepth = 10, .alpha = true, .tile = {64, 64}};
        QTest::newRow("10-bit, transparent, turned 270") << HeicFixture{
            .size = {256, 192}, .bitDepth = 10, .alpha = true, .rotation = 270, .tile = {64, 64}};
        QTest::newRow("transparent, turned 90")
            << HeicFixture{.size = {256, 192}, .alpha = true, .rotation = 90, .tile = {64, 64}};
    }
    void gridRgbBands() {
        QFETCH(HeicFixture, fixture);
        const QByteArray content = makeHeic(fixture);
        const DecodedImage bands = decodeHeif(content);
        QVERIFY(!bands.isComplete());
        QVERIFY(!isYCbCr(bands));
        QCOMPARE(bands.size(), fixture.size);
        const QImage jpeg = jpegOf(bands);
        const QImage whole = jpegOf(decodeHeif(content, HeifPixels::Rgb));
        QCOMPARE(jpeg.size(), whole.size());
        const double decibels = psnr(jpeg, whole, jpeg.rect());
        QVERIFY2(decibels >= minimumPsnr, qPrintable(u"%1 dB"_qs.arg(decibels)));
        const QString mismatch = patternMismatch(jpeg);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }

    // Grids that libheif does more to than turning, or that can't be cut into bands of whole
    // blocks, are decoded whole, as before.
    void gridDecodedWhole_data() {
        QTest::addColumn<HeicFixture>("fixture");
        QTest::addColumn<bool>("ycbcr");
        // Turned, the cut tiles on the right would come first, inside a band.
        QTest::newRow("turned 270, width not whole tiles")
            << HeicFixture{.size = {256, 200}, .rotation = 270, .tile = {64, 64}} << true;
        QTest::newRow("turned 180, height not whole tiles")
            << HeicFixture{.size = {256, 200}, .rotation = 180, .tile = {64, 64}} << true;
        QTest::newRow("tile height not whole blocks")
            << HeicFixture{.size = {128, 120}, .tile = {64, 40}} << true;
    }
    void gridDecodedWhole() {
        QFETCH(HeicFixture, fixture);
        QFETCH(bool, ycbcr);
        const DecodedImage image = decodeHeif(makeHeic(fixture));
        QVERIFY(image.isComplete());
        QCOMPARE(isYCbCr(image), ycbcr);
        const QString mismatch = patternMismatch(jpegOf(image));
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }

    // Deeper photos as cameras store them (10-bit, any matrix and range, chroma 4:2:0, 4:2:2 or
    // 4:4:4, one image or a grid, turned) go to the JPEG as YCbCr, converted without an RGB
    // picture, and show the RGB path's picture.
    void deepPhotosAsRgbPath_data() {
        QTest::addColumn<HeicFixture>("fixture");
        QTest::addColumn<double>("minimum");
        const int turns[] = {90, 180, 270};
        int n = 0;
        for (const int chroma : {420, 422, 444}) {
            for (const int matrix : {1, 5, 6, 9}) {
                const int turn = turns[n++ % 3];
                const double turned =
                    chroma == 422 && turn != 180 ? minimumDeepSidewaysPsnr : minimumDeepPsnr;
                QTest::addRow("%d, matrix %d, full range, one image", chroma, matrix)
                    << HeicFixture{.size = {128, 96},
                                   .bitDepth = 10,
                                   .nclxMatrix = matrix,
                                   .chroma = chroma}
                    << minimumDeepPsnr;
                QTest::addRow("%d, matrix %d, limited range, one image turned %d", chroma, matrix,
                              turn)
                    << HeicFixture{.size = {128, 96},
                                   .bitDepth = 10,
                                   .rotation = turn,
                                   .nclxMatrix = matrix,
                                   .fullRange = false,
                                   .chroma = chroma}
                    << turned;
                QTest::addRow("%d, matrix %d, limited range, grid turned %d", chroma, matrix, turn)
                    << HeicFixture{.size = {256, 192},
                                   .bitDepth = 10,
                                   .rotation = turn,
                                   .nclxMatrix = matrix,
                                   .fullRange = false,
                                   .chroma = chroma,
                                   .tile = {64, 64}}
                    << turned;
                QTest::addRow("%d, matrix %d, full range, grid cropped", chroma, matrix)
                    << HeicFixture{.size = {200, 150},
                                   .bitDepth = 10,
                                   .nclxMatrix = matrix,
                                   .chroma = chroma,
                                   .tile = {64, 64}}
                    << minimumDeepPsnr;
            }
        }
        // Rarer matrices take the same linear step.
        QTest::newRow("420, FCC matrix")
            << HeicFixture{.size = {128, 96},
                           .bitDepth = 10,
                           .nclxMatrix = heif_matrix_coefficients_US_FCC_T47}
            << minimumDeepPsnr;
        QTest::newRow("420, SMPTE 240M matrix")
            << HeicFixture{.size = {128, 96},
                           .bitDepth = 10,
                           .nclxMatrix = heif_matrix_coefficients_SMPTE_240M}
            << minimumDeepPsnr;
        // libheif turns odd sizes itself, in 4:4:4.
        QTest::newRow("420, odd size turned 90")
            << HeicFixture{.size = {63, 47}, .bitDepth = 10, .rotation = 90} << minimumDeepPsnr;
        QTest::newRow("444, odd size")
            << HeicFixture{.size = {63, 47}, .bitDepth = 10, .chroma = 444} << minimumDeepPsnr;
        QTest::newRow("420, matrix 9, limited range, grid turned 270, the cut tiles first")
            << HeicFixture{.size = {256, 208},
                           .bitDepth = 10,
                           .rotation = 270,
                           .nclxMatrix = 9,
                           .fullRange = false,
                           .tile = {64, 64}}
            << minimumDeepPsnr;
        QTest::newRow("422, several bands, turned 270")
            << HeicFixture{.size = {130, 300}, .bitDepth = 10, .rotation = 270, .chroma = 422}
            << minimumDeepSidewaysPsnr;
    }
    void deepPhotosAsRgbPath() {
        QFETCH(HeicFixture, fixture);
        QFETCH(double, minimum);
        const QByteArray content = makeHeic(fixture);
        const DecodedImage image = decodeHeif(content);
        QVERIFY(isYCbCr(image));
        QVERIFY(std::holds_alternative<PixelBands>(image.pixels));
        QCOMPARE(image.size(), fixture.size);
        const QString mismatch = patternMismatch(jpegOf(image));
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        // Bands are encoded once: the photo is decoded again.
        const QString difference = differenceFromRgbPath(content, decodeHeif(content), minimum,
                                                         std::min(minimum, minimumDeepEdgePsnr));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    void corpusPhotos_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("ycbcr");
        QTest::newRow("irot 270, unspecified matrix, full range")
            << u"bigcat88__pillow_heif/tests/images/heif_other/arrow.heic"_qs << true;
        QTest::newRow("nclx BT.470 B/G, height not a multiple of 16")
            << u"drewnoakes__metadata-extractor-images/heic/Issue 437 (dotnet).heic"_qs << true;
        QTest::newRow("clap, irot 90, imir, limited range in the stream")
            << u"nokiatech__heif_conformance/conformance_files/MIAF007.heic"_qs << true;
        QTest::newRow("limited range, no colour box")
            << u"strukturag__libheif/examples/example.heic"_qs << true;
        QTest::newRow("10-bit 4:2:2 tiles, BT.601")
            << u"bigcat88__pillow_heif/tests/images/heif_other/cat.hif"_qs << true;
        QTest::newRow("10-bit 4:2:2 tiles, PQ transfer, which needs tone mapping")
            << u"Exiv2__exiv2/test/data/Canon.HIF"_qs << false;
    }
    void corpusPhotos() {
        QFETCH(QString, file);
        QFETCH(bool, ycbcr);
        const QString corpus = qEnvironmentVariable("VELTRIA_CORPUS");
        if (corpus.isEmpty() || !QFileInfo(corpus).isDir())
            QSKIP("VELTRIA_CORPUS doesn't name the corpus folder; this test needs its photos.");
        QFile photo(QDir(corpus).filePath(file));
        QVERIFY(photo.open(QIODevice::ReadOnly));
        const QByteArray content = photo.readAll();

        const DecodedImage image = decodeHeif(content);
        QCOMPARE(isYCbCr(image), ycbcr);
        const QString difference = differenceFromRgbPath(content, image);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
};

QTEST_GUILESS_MAIN(TestYCbCrPath)
#include "tst_ycbcrpath.moc"
