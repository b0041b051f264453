#include "heicfixture.h"

#include "heifpointers.h"
#include "libheifinit.h"
#include "testpattern.h"

#include <QFile>
#include <QTransform>
#include <QtEndian>

#include <libheif/heif_properties.h>

namespace {

void check(const heif_error &error, const char *step) {
    if (error.code != heif_error_Ok)
        qFatal("makeHeic: %s failed: %s", step, error.message);
}

heif_orientation orientationFor(int rotation, bool mirrored) {
    if (mirrored) {
        if (rotation != 0)
            qFatal("makeHeic: a mirrored fixture can't be turned as well");
        return heif_orientation_flip_horizontally;
    }
    switch (rotation) {
    case 0:
        return heif_orientation_normal;
    case 90:
        return heif_orientation_rotate_90_cw;
    case 180:
        return heif_orientation_rotate_180;
    case 270:
        return heif_orientation_rotate_270_cw;
    }
    qFatal("makeHeic: rotation %d is not a multiple of 90 degrees", rotation);
}

// The stored pixels: the pattern turned or mirrored back.
QImage storedPattern(const HeicFixture &fixture) {
    return testPattern(fixture.size)
        .transformed(QTransform().rotate(-fixture.rotation))
        .mirrored(fixture.mirrored, false);
}

void setColourProfiles(heif_image *image, const HeicFixture &fixture) {
    if (!fixture.iccProfile.isEmpty()) {
        check(heif_image_set_raw_color_profile(image, "prof", fixture.iccProfile.constData(),
                                               size_t(fixture.iccProfile.size())),
              "heif_image_set_raw_color_profile");
    }
    if (fixture.nclxPrimaries != 0 ||
        fixture.nclxMatrix != heif_matrix_coefficients_ITU_R_BT_601_6 || !fixture.fullRange) {
        HeifNclxPtr nclx(heif_nclx_color_profile_alloc());
        const int primaries = fixture.nclxPrimaries != 0 ? fixture.nclxPrimaries
                                                         : heif_color_primaries_ITU_R_BT_709_5;
        check(heif_nclx_color_profile_set_color_primaries(nclx.get(), uint16_t(primaries)),
              "heif_nclx_color_profile_set_color_primaries");
        check(heif_nclx_color_profile_set_matrix_coefficients(nclx.get(),
                                                              uint16_t(fixture.nclxMatrix)),
              "heif_nclx_color_profile_set_matrix_coefficients");
        nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
        nclx->full_range_flag = fixture.fullRange ? 1 : 0;
        check(heif_image_set_nclx_color_profile(image, nclx.get()),
              "heif_image_set_nclx_color_profile");
    }
}

// `stored` as libheif's image, interleaved at the fixture's bit depth, with alpha 0 and the
// fixture's colour profiles.
HeifImagePtr heifImageOf(const QImage &stored, const HeicFixture &fixture) {
    const bool deep = fixture.bitDepth > 8;
    const heif_chroma chroma =
        deep ? (fixture.alpha ? heif_chroma_interleaved_RRGGBBAA_LE
                              : heif_chroma_interleaved_RRGGBB_LE)
             : (fixture.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    heif_image *created = nullptr;
    check(heif_image_create(stored.width(), stored.height(), heif_colorspace_RGB, chroma, &created),
          "heif_image_create");
    HeifImagePtr image(created);
    check(heif_image_add_plane(image.get(), heif_channel_interleaved, stored.width(),
                               stored.height(), fixture.bitDepth),
          "heif_image_add_plane");

    int stride = 0;
    uint8_t *plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    const int channels = fixture.alpha ? 4 : 3;
    const int maxValue = (1 << fixture.bitDepth) - 1;
    for (int y = 0; y < stored.height(); ++y) {
        const uchar *source = stored.constScanLine(y);
        uint8_t *row = plane + qsizetype(y) * stride;
        for (int x = 0; x < stored.width(); ++x) {
            for (int c = 0; c < channels; ++c) {
                const int value = c < 3 ? (source[3 * x + c] * maxValue + 127) / 255 : 0;
                const qsizetype sample = qsizetype(x) * channels + c;
                if (deep)
                    qToLittleEndian(quint16(value), row + 2 * sample);
                else
                    row[sample] = uint8_t(value);
            }
        }
    }
    setColourProfiles(image.get(), fixture);
    return image;
}

heif_error appendTo(heif_context *, const void *data, size_t size, void *file) {
    static_cast<QByteArray *>(file)->append(static_cast<const char *>(data), qsizetype(size));
    return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

HeifImageHandlePtr encodeImage(heif_context *context, heif_encoder *encoder,
                               const heif_encoding_options *options, const HeicFixture &fixture) {
    const HeifImagePtr image = heifImageOf(storedPattern(fixture), fixture);
    heif_image_handle *handle = nullptr;
    check(heif_context_encode_image(context, image.get(), encoder, options, &handle),
          "heif_context_encode_image");
    return HeifImageHandlePtr(handle);
}

// The tiles on the right and at the bottom reach beyond the picture, which the grid crops.
HeifImageHandlePtr encodeGrid(heif_context *context, heif_encoder *encoder,
                              const HeicFixture &fixture) {
    if (fixture.mirrored)
        qFatal("makeHeic: a grid fixture can't be mirrored");
    const QImage stored = storedPattern(fixture);
    const QSize tile = fixture.tile;
    const int columns = (stored.width() + tile.width() - 1) / tile.width();
    const int rows = (stored.height() + tile.height() - 1) / tile.height();
    heif_image_handle *grid = nullptr;
    // libheif would give each tile the options' turn; the grid takes it, as phones store it.
    const HeifEncodingOptionsPtr upright(heif_encoding_options_alloc());
    check(heif_context_add_grid_image(context, uint32_t(stored.width()), uint32_t(stored.height()),
                                      uint32_t(columns), uint32_t(rows), upright.get(), &grid),
          "heif_context_add_grid_image");
    HeifImageHandlePtr handle(grid);
    if (fixture.rotation != 0) {
        const uint8_t counterClockwiseQuarters = uint8_t((360 - fixture.rotation) / 90);
        check(heif_item_add_raw_property(context, heif_image_handle_get_item_id(grid),
                                         heif_fourcc('i', 'r', 'o', 't'), nullptr,
                                         &counterClockwiseQuarters, 1, 1, nullptr),
              "heif_item_add_raw_property(irot)");
    }
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const QImage pixels =
                stored.copy(QRect(QPoint(column * tile.width(), row * tile.height()), tile));
            const HeifImagePtr image = heifImageOf(pixels, fixture);
            if (fixture.lastTileChroma != 0 && row == rows - 1 && column == columns - 1) {
                check(
                    heif_encoder_set_parameter_string(
                        encoder, "chroma", QByteArray::number(fixture.lastTileChroma).constData()),
                    "heif_encoder_set_parameter_string(chroma)");
            }
            check(heif_context_add_image_tile(context, grid, uint32_t(column), uint32_t(row),
                                              image.get(), encoder),
                  "heif_context_add_image_tile");
        }
    }
    check(heif_context_set_primary_image(context, grid), "heif_context_set_primary_image");
    return handle;
}

// Encodes a thumbnail of the image `image` and names it the primary image, as some files do.
void makeThumbnailPrimary(heif_context *context, heif_encoder *encoder,
                          const heif_encoding_options *options, const heif_image_handle *image,
                          const HeicFixture &fixture) {
    if (!fixture.tile.isEmpty())
        qFatal("makeHeic: a grid fixture can't have a thumbnail");
    const HeifImagePtr pixels = heifImageOf(storedPattern(fixture), fixture);
    heif_image_handle *thumbnail = nullptr;
    check(heif_context_encode_thumbnail(context, pixels.get(), image, encoder, options,
                                        fixture.primaryThumb, &thumbnail),
          "heif_context_encode_thumbnail");
    if (!thumbnail)
        qFatal("makeHeic: the image is too small for a thumbnail");
    const HeifImageHandlePtr owned(thumbnail);
    check(heif_context_set_primary_image(context, thumbnail), "heif_context_set_primary_image");
}

} // namespace

QByteArray makeHeic(const HeicFixture &fixture) {
    check(initialiseLibheif(), "heif_init");

    HeifContextPtr context(heif_context_alloc());
    heif_encoder *createdEncoder = nullptr;
    check(
        heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &createdEncoder),
        "heif_context_get_encoder_for_format");
    HeifEncoderPtr encoder(createdEncoder);
    check(heif_encoder_set_lossy_quality(encoder.get(), 90), "heif_encoder_set_lossy_quality");
    check(heif_encoder_set_parameter_string(encoder.get(), "chroma",
                                            QByteArray::number(fixture.chroma).constData()),
          "heif_encoder_set_parameter_string(chroma)");

    HeifEncodingOptionsPtr options(heif_encoding_options_alloc());
    options->image_orientation = orientationFor(fixture.rotation, fixture.mirrored);
    const HeifImageHandlePtr handle =
        fixture.tile.isEmpty() ? encodeImage(context.get(), encoder.get(), options.get(), fixture)
                               : encodeGrid(context.get(), encoder.get(), fixture);
    if (fixture.primaryThumb > 0)
        makeThumbnailPrimary(context.get(), encoder.get(), options.get(), handle.get(), fixture);

    if (!fixture.exifItem.isEmpty()) {
        // Stored as given, so that tests can write items with broken offsets.
        check(heif_context_add_generic_metadata(context.get(), handle.get(),
                                                fixture.exifItem.constData(),
                                                int(fixture.exifItem.size()), "Exif", nullptr),
              "heif_context_add_generic_metadata");
    }

    QByteArray file;
    heif_writer writer{1, appendTo};
    check(heif_context_write(context.get(), &writer, &file), "heif_context_write");
    return file;
}

void writeFixture(const QString &path, const QByteArray &content) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        file.write(content) != content.size() || !file.flush()) {
        qFatal("writeFixture: cannot write %s: %s", qPrintable(path),
               qPrintable(file.errorString()));
    }
}

void writeHeic(const QString &path, const HeicFixture &fixture) {
    writeFixture(path, makeHeic(fixture));
}
