#include "colour/ycbcrtojpeg.h"
#include "core/heifpointers.h"

#include <QTest>

#include <cmath>

namespace {

struct Weights {
    double red;
    double blue;
};

Weights weightsOf(int matrix) {
    switch (matrix) {
    case heif_matrix_coefficients_ITU_R_BT_709_5:
        return {0.2126, 0.0722};
    case heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance:
        return {0.2627, 0.0593};
    default:
        return {0.299, 0.114};
    }
}

// The 10-bit samples a camera stores for an RGB colour (0..1) with `matrix` in either range.
std::array<int, 3> tenBitSamples(std::array<double, 3> rgb, int matrix, bool fullRange) {
    const Weights w = weightsOf(matrix);
    const double y = w.red * rgb[0] + (1 - w.red - w.blue) * rgb[1] + w.blue * rgb[2];
    const double cb = (rgb[2] - y) / (2 * (1 - w.blue));
    const double cr = (rgb[0] - y) / (2 * (1 - w.red));
    const auto sample = [](double value) {
        return int(std::clamp(std::lround(value), 0L, 1023L));
    };
    if (fullRange)
        return {sample(y * 1023), sample(cb * 1023 + 512), sample(cr * 1023 + 512)};
    return {sample(64 + y * 876), sample(512 + cb * 896), sample(512 + cr * 896)};
}

// What JFIF stores for an RGB colour.
std::array<double, 3> jpegSamples(std::array<double, 3> rgb) {
    const double y = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
    return {255 * y, 128 + 255 * (rgb[2] - y) / 1.772, 128 + 255 * (rgb[0] - y) / 1.402};
}

// A 2x2 10-bit 4:4:4 image, every sample as given, with an nclx description.
HeifImagePtr imageOf(std::array<int, 3> samples, int matrix, bool fullRange, int transfer) {
    heif_image *created = nullptr;
    heif_image_create(2, 2, heif_colorspace_YCbCr, heif_chroma_444, &created);
    HeifImagePtr image(created);
    const std::array<heif_channel, 3> channels{heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    for (size_t c = 0; c < channels.size(); ++c) {
        heif_image_add_plane(image.get(), channels[c], 2, 2, 10);
        int stride = 0;
        uint8_t *plane = heif_image_get_plane(image.get(), channels[c], &stride);
        for (int y = 0; y < 2; ++y) {
            auto *row = reinterpret_cast<uint16_t *>(plane + y * stride);
            row[0] = row[1] = uint16_t(samples[c]);
        }
    }
    HeifNclxPtr nclx(heif_nclx_color_profile_alloc());
    heif_nclx_color_profile_set_matrix_coefficients(nclx.get(), uint16_t(matrix));
    heif_nclx_color_profile_set_transfer_characteristics(nclx.get(), uint16_t(transfer));
    nclx->full_range_flag = fullRange ? 1 : 0;
    heif_image_set_nclx_color_profile(image.get(), nclx.get());
    return image;
}

} // namespace

// Deep YCbCr of any supported matrix and range becomes the JPEG's BT.601 full-range YCbCr of the
// same colour.
class TestYCbCrToJpeg : public QObject {
    Q_OBJECT

private slots:
    void sameColourInTheJpegMatrix_data() {
        QTest::addColumn<int>("matrix");
        QTest::addColumn<bool>("fullRange");
        QTest::addColumn<double>("red");
        QTest::addColumn<double>("green");
        QTest::addColumn<double>("blue");
        const struct {
            const char *name;
            std::array<double, 3> rgb;
        } colours[] = {{"black", {0, 0, 0}},      {"white", {1, 1, 1}},
                       {"red", {1, 0, 0}},        {"green", {0, 1, 0}},
                       {"blue", {0, 0, 1}},       {"skin", {0.87, 0.65, 0.52}},
                       {"sky", {0.35, 0.6, 0.9}}, {"dark olive", {0.2, 0.25, 0.05}}};
        for (const int matrix : {1, 5, 6, 9}) {
            for (const bool full : {true, false}) {
                for (const auto &colour : colours) {
                    QTest::addRow("matrix %d, %s range, %s", matrix, full ? "full" : "limited",
                                  colour.name)
                        << matrix << full << colour.rgb[0] << colour.rgb[1] << colour.rgb[2];
                }
            }
        }
    }
    void sameColourInTheJpegMatrix() {
        QFETCH(int, matrix);
        QFETCH(bool, fullRange);
        QFETCH(double, red);
        QFETCH(double, green);
        QFETCH(double, blue);
        const std::array<double, 3> rgb{red, green, blue};
        const HeifImagePtr image = imageOf(tenBitSamples(rgb, matrix, fullRange), matrix, fullRange,
                                           heif_transfer_characteristic_IEC_61966_2_1);
        const std::optional<YCbCrToJpeg> conversion =
            YCbCrToJpeg::of(DecodedPlanes::of(image.get()));
        QVERIFY(conversion);
        QCOMPARE(conversion->chromaScale(), QSize(1, 1));
        const auto row = [&](heif_channel channel) {
            int stride = 0;
            return reinterpret_cast<const uint16_t *>(
                heif_image_get_plane_readonly(image.get(), channel, &stride));
        };
        std::array<uchar, 3> out{};
        conversion->lumaRow(row(heif_channel_Y), row(heif_channel_Cb), row(heif_channel_Cr), 1,
                            &out[0], 1);
        conversion->chromaRow(row(heif_channel_Cb), row(heif_channel_Cr), row(heif_channel_Cb),
                              row(heif_channel_Cr), 1, 2, &out[1], &out[2], 1);
        const std::array<double, 3> expected = jpegSamples(rgb);
        for (size_t c = 0; c < 3; ++c) {
            // A 10-bit sample is a quarter of an 8-bit step; rounding twice stays within one.
            QVERIFY2(std::abs(out[c] - std::clamp(expected[c], 0.0, 255.0)) <= 1.0,
                     qPrintable(
                         u"component %1: %2 instead of %3"_qs.arg(c).arg(out[c]).arg(expected[c])));
        }
    }

    // Samples whose colours need more than a matrix step are left to libheif's RGB.
    void refused_data() {
        QTest::addColumn<int>("matrix");
        QTest::addColumn<int>("transfer");
        QTest::newRow("PQ transfer") << 9 << int(heif_transfer_characteristic_ITU_R_BT_2100_0_PQ);
        QTest::newRow("HLG transfer") << 9 << int(heif_transfer_characteristic_ITU_R_BT_2100_0_HLG);
        QTest::newRow("identity matrix (GBR)") << 0 << 13;
        QTest::newRow("BT.2020 constant luminance") << 10 << 13;
    }
    void refused() {
        QFETCH(int, matrix);
        QFETCH(int, transfer);
        const HeifImagePtr image = imageOf({512, 512, 512}, matrix, true, transfer);
        QVERIFY(!YCbCrToJpeg::of(DecodedPlanes::of(image.get())));
    }
};

QTEST_GUILESS_MAIN(TestYCbCrToJpeg)
#include "tst_ycbcrtojpeg.moc"
