// make-camera-photo: encodes a picture as a 10-bit HEIF the way cameras store their photos (one
// image or a grid of tiles, chroma 4:2:0/4:2:2/4:4:4, an nclx matrix and range, an irot turn),
// scaled to any size, for the benchmark. The source is best a 16-bit PNG (heif-dec writes one for
// a 10-bit photo), so that the samples use all ten bits.

#include "heifpointers.h"
#include "libheifinit.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QImage>

#include <libheif/heif_properties.h>

#include <cstdio>
#include <cstdlib>

namespace {

void check(const heif_error &error, const char *step) {
    if (error.code != heif_error_Ok) {
        std::fprintf(stderr, "make-camera-photo: %s failed: %s\n", step, error.message);
        std::exit(1);
    }
}

QSize sizeOf(const QString &text) {
    const QStringList parts = text.split(u'x');
    return parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize();
}

struct Options {
    QImage stored; ///< the picture as stored, before the turn
    QSize tile;    ///< empty: one image
    int chroma = 420;
    int matrix = 6;
    bool fullRange = true;
    int rotation = 0; ///< clockwise, as a viewer turns it
    int quality = 90;
    QString output;
};

// 10-bit samples in libheif's little-endian interleaved RGB.
HeifImagePtr heifImageOf(const QImage &pixels, const Options &options) {
    heif_image *created = nullptr;
    check(heif_image_create(pixels.width(), pixels.height(), heif_colorspace_RGB,
                            heif_chroma_interleaved_RRGGBB_LE, &created),
          "heif_image_create");
    HeifImagePtr image(created);
    check(heif_image_add_plane(image.get(), heif_channel_interleaved, pixels.width(),
                               pixels.height(), 10),
          "heif_image_add_plane");
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    for (int y = 0; y < pixels.height(); ++y) {
        const auto *from = reinterpret_cast<const QRgba64 *>(pixels.constScanLine(y));
        auto *to = reinterpret_cast<uint16_t *>(plane + qsizetype(y) * stride);
        for (int x = 0; x < pixels.width(); ++x) {
            to[3 * x] = uint16_t(from[x].red() >> 6);
            to[3 * x + 1] = uint16_t(from[x].green() >> 6);
            to[3 * x + 2] = uint16_t(from[x].blue() >> 6);
        }
    }
    HeifNclxPtr nclx(heif_nclx_color_profile_alloc());
    const bool wide =
        options.matrix == heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance;
    check(heif_nclx_color_profile_set_color_primaries(
              nclx.get(), wide ? heif_color_primaries_ITU_R_BT_2020_2_and_2100_0
                               : heif_color_primaries_ITU_R_BT_709_5),
          "nclx primaries");
    check(heif_nclx_color_profile_set_matrix_coefficients(nclx.get(), uint16_t(options.matrix)),
          "nclx matrix");
    nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
    nclx->full_range_flag = options.fullRange ? 1 : 0;
    check(heif_image_set_nclx_color_profile(image.get(), nclx.get()), "nclx");
    return image;
}

heif_orientation orientationFor(int rotation) {
    switch (rotation) {
    case 90:
        return heif_orientation_rotate_90_cw;
    case 180:
        return heif_orientation_rotate_180;
    case 270:
        return heif_orientation_rotate_270_cw;
    default:
        return heif_orientation_normal;
    }
}

heif_error appendTo(heif_context *, const void *data, size_t size, void *file) {
    static_cast<QFile *>(file)->write(static_cast<const char *>(data), qint64(size));
    return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

void encode(const Options &options) {
    check(initialiseLibheif(), "heif_init");
    HeifContextPtr context(heif_context_alloc());
    heif_encoder *created = nullptr;
    check(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &created),
          "encoder");
    HeifEncoderPtr encoder(created);
    check(heif_encoder_set_lossy_quality(encoder.get(), options.quality), "quality");
    check(heif_encoder_set_parameter_string(encoder.get(), "chroma",
                                            QByteArray::number(options.chroma).constData()),
          "chroma");
    check(heif_encoder_set_parameter_string(encoder.get(), "preset", "ultrafast"), "preset");

    const QImage &stored = options.stored;
    heif_image_handle *handle = nullptr;
    if (options.tile.isEmpty()) {
        HeifEncodingOptionsPtr encoding(heif_encoding_options_alloc());
        encoding->image_orientation = orientationFor(options.rotation);
        check(heif_context_encode_image(context.get(), heifImageOf(stored, options).get(),
                                        encoder.get(), encoding.get(), &handle),
              "heif_context_encode_image");
    } else {
        // As cameras store it: the grid item carries the turn, the tiles are upright.
        const QSize tile = options.tile;
        const int columns = (stored.width() + tile.width() - 1) / tile.width();
        const int rows = (stored.height() + tile.height() - 1) / tile.height();
        const HeifEncodingOptionsPtr upright(heif_encoding_options_alloc());
        check(heif_context_add_grid_image(context.get(), uint32_t(stored.width()),
                                          uint32_t(stored.height()), uint32_t(columns),
                                          uint32_t(rows), upright.get(), &handle),
              "heif_context_add_grid_image");
        if (options.rotation != 0) {
            const uint8_t quarters = uint8_t((360 - options.rotation) / 90);
            check(heif_item_add_raw_property(context.get(), heif_image_handle_get_item_id(handle),
                                             heif_fourcc('i', 'r', 'o', 't'), nullptr, &quarters, 1,
                                             1, nullptr),
                  "irot");
        }
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < columns; ++column) {
                const QImage pixels =
                    stored.copy(QRect(QPoint(column * tile.width(), row * tile.height()), tile));
                check(heif_context_add_image_tile(context.get(), handle, uint32_t(column),
                                                  uint32_t(row), heifImageOf(pixels, options).get(),
                                                  encoder.get()),
                      "heif_context_add_image_tile");
            }
        }
        check(heif_context_set_primary_image(context.get(), handle), "primary");
    }
    const HeifImageHandlePtr owned(handle);
    QFile file(options.output);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        std::fprintf(stderr, "make-camera-photo: cannot create %s\n", qPrintable(options.output));
        std::exit(1);
    }
    heif_writer writer{1, appendTo};
    check(heif_context_write(context.get(), &writer, &file), "heif_context_write");
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Encodes SOURCE scaled to SIZE (as displayed, WxH) as a "
                                     "10-bit HEIF at OUT, x265's fastest preset."_qs);
    parser.addHelpOption();
    const QCommandLineOption tile(u"tile"_qs, u"Store a grid of tiles of this size (WxH)."_qs,
                                  u"size"_qs);
    const QCommandLineOption chroma(u"chroma"_qs, u"420, 422 or 444."_qs, u"sampling"_qs,
                                    u"420"_qs);
    const QCommandLineOption matrix(u"matrix"_qs, u"nclx matrix coefficients: 1, 5, 6 or 9."_qs,
                                    u"code"_qs, u"6"_qs);
    const QCommandLineOption limited(u"limited"_qs, u"Limited-range samples."_qs);
    const QCommandLineOption rotation(u"rotation"_qs,
                                      u"Clockwise turn a viewer applies: 0, 90, 180, 270."_qs,
                                      u"degrees"_qs, u"0"_qs);
    const QCommandLineOption quality(u"quality"_qs, u"x265 quality, 0..100."_qs, u"quality"_qs,
                                     u"90"_qs);
    parser.addOptions({tile, chroma, matrix, limited, rotation, quality});
    parser.addPositionalArgument(u"source"_qs, u"The picture."_qs);
    parser.addPositionalArgument(u"size"_qs, u"WxH as displayed."_qs);
    parser.addPositionalArgument(u"out"_qs, u"The HEIF file to create."_qs);
    parser.process(app);
    const QStringList arguments = parser.positionalArguments();
    if (arguments.size() != 3)
        parser.showHelp(2);

    Options options;
    options.tile = sizeOf(parser.value(tile));
    options.chroma = parser.value(chroma).toInt();
    options.matrix = parser.value(matrix).toInt();
    options.fullRange = !parser.isSet(limited);
    options.rotation = parser.value(rotation).toInt();
    options.quality = parser.value(quality).toInt();
    options.output = arguments[2];
    const QSize displayed = sizeOf(arguments[1]);
    const bool sideways = options.rotation == 90 || options.rotation == 270;
    QImage source(arguments[0]);
    if (source.isNull() || displayed.isEmpty()) {
        std::fprintf(stderr, "make-camera-photo: cannot read %s or the size\n",
                     qPrintable(arguments[0]));
        return 2;
    }
    // The source's landscape picture, stored at the size that turns into the displayed one.
    options.stored = source.convertToFormat(QImage::Format_RGBX64)
                         .scaled(sideways ? displayed.transposed() : displayed,
                                 Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    source = {};
    encode(options);
    return 0;
}
