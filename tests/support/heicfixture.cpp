#include "heicfixture.h"

#include "core/heifpointers.h"
#include "heif/applegainmap.h"
#include "heif/libheifinit.h"
#include "testpattern.h"

#include <QFile>
#include <QTransform>
#include <QtEndian>

#include <libheif/heif_items.h>
#include <libheif/heif_properties.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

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

bool isDeep(const QImage &picture) {
    return picture.depth() == 64;
}

// A picture of HDR light, in floats.
bool isLight(const QImage &picture) {
    return picture.format() == QImage::Format_RGBX32FPx4;
}

// The stored pixels, 8-bit RGB, 16-bit RGBX or light: the picture turned or mirrored back.
QImage storedPattern(const HeicFixture &fixture) {
    if (!fixture.picture.isNull() && fixture.picture.size() != fixture.size)
        qFatal("makeHeic: the picture isn't of the fixture's size");
    const QImage picture =
        fixture.picture.isNull() ? testPattern(fixture.size)
        : isLight(fixture.picture)
            ? fixture.picture
            : fixture.picture.convertToFormat(isDeep(fixture.picture) ? QImage::Format_RGBX64
                                                                      : QImage::Format_RGB888);
    if (fixture.rotation == 0 && !fixture.mirrored)
        return picture;
    return picture.transformed(QTransform().rotate(-fixture.rotation))
        .mirrored(fixture.mirrored, false);
}

// The fixture's nclx profile; none when the stream's own description (BT.601, full range,
// sRGB) is all it has.
HeifNclxPtr nclxOf(const HeicFixture &fixture) {
    if (fixture.nclxPrimaries == 0 &&
        fixture.nclxMatrix == heif_matrix_coefficients_ITU_R_BT_601_6 && fixture.fullRange &&
        fixture.nclxTransfer == heif_transfer_characteristic_IEC_61966_2_1) {
        return nullptr;
    }
    HeifNclxPtr nclx(heif_nclx_color_profile_alloc());
    const int primaries =
        fixture.nclxPrimaries != 0 ? fixture.nclxPrimaries : heif_color_primaries_ITU_R_BT_709_5;
    check(heif_nclx_color_profile_set_color_primaries(nclx.get(), uint16_t(primaries)),
          "heif_nclx_color_profile_set_color_primaries");
    check(heif_nclx_color_profile_set_matrix_coefficients(nclx.get(), uint16_t(fixture.nclxMatrix)),
          "heif_nclx_color_profile_set_matrix_coefficients");
    nclx->transfer_characteristics = heif_transfer_characteristics(fixture.nclxTransfer);
    nclx->full_range_flag = fixture.fullRange ? 1 : 0;
    return nclx;
}

void setColourProfiles(heif_image *image, const HeicFixture &fixture) {
    if (!fixture.iccProfile.isEmpty()) {
        check(heif_image_set_raw_color_profile(image, "prof", fixture.iccProfile.constData(),
                                               size_t(fixture.iccProfile.size())),
              "heif_image_set_raw_color_profile");
    }
    if (const HeifNclxPtr nclx = nclxOf(fixture)) {
        check(heif_image_set_nclx_color_profile(image, nclx.get()),
              "heif_image_set_nclx_color_profile");
    }
}

std::array<double, 3> srgbToLight(const std::array<double, 3> &srgb) {
    std::array<double, 3> linear{};
    for (size_t c = 0; c < 3; ++c) {
        const double coded = srgb[c];
        linear[c] = coded <= 0.04045 ? coded / 12.92 : std::pow((coded + 0.055) / 1.055, 2.4);
    }
    return linear;
}

// Linear light in sRGB's primaries (1 = reference white) as a camera stores it in the fixture's
// nclx colours, as HeicFixture::nclxColours tells.
std::array<double, 3> cameraColour(const std::array<double, 3> &linear,
                                   const HeicFixture &fixture) {
    if (fixture.nclxPrimaries != heif_color_primaries_ITU_R_BT_2020_2_and_2100_0)
        qFatal("makeHeic: camera colours are made in BT.2020's primaries only");
    // BT.709's primaries (sRGB's) into BT.2020's, from ITU-R BT.2087.
    constexpr double toBt2020[3][3]{
        {0.6274, 0.3293, 0.0433}, {0.0691, 0.9195, 0.0114}, {0.0164, 0.0880, 0.8956}};
    std::array<double, 3> light{};
    for (size_t c = 0; c < 3; ++c) {
        light[c] =
            toBt2020[c][0] * linear[0] + toBt2020[c][1] * linear[1] + toBt2020[c][2] * linear[2];
    }
    constexpr double referenceWhite = 203; // cd/m²
    std::array<double, 3> coded{};
    switch (fixture.nclxTransfer) {
    case heif_transfer_characteristic_ITU_R_BT_709_5:
        for (size_t c = 0; c < 3; ++c)
            coded[c] = light[c] < 0.018 ? 4.5 * light[c] : 1.099 * std::pow(light[c], 0.45) - 0.099;
        return coded;
    case heif_transfer_characteristic_ITU_R_BT_2100_0_PQ: // SMPTE ST 2084's inverse EOTF
        for (size_t c = 0; c < 3; ++c) {
            const double m1 = 0.1593017578125, m2 = 78.84375;
            const double c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
            const double power = std::pow(referenceWhite * std::max(light[c], 0.0) / 10000, m1);
            coded[c] = std::pow((c1 + c2 * power) / (1 + c3 * power), m2);
        }
        return coded;
    case heif_transfer_characteristic_ITU_R_BT_2100_0_HLG: {
        // The display light on a 1000 cd/m² display, back through HLG's OOTF (system gamma
        // 1.2) to scene light, then HLG's OETF.
        const double displayLuminance =
            referenceWhite * (0.2627 * light[0] + 0.6780 * light[1] + 0.0593 * light[2]);
        for (size_t c = 0; c < 3; ++c) {
            const double scene = displayLuminance > 0
                                     ? referenceWhite * std::max(light[c], 0.0) / 1000 *
                                           std::pow(displayLuminance / 1000, (1 - 1.2) / 1.2)
                                     : 0;
            const double a = 0.17883277, b = 0.28466892, c0 = 0.55991073;
            coded[c] = scene <= 1.0 / 12 ? std::sqrt(3 * scene) : a * std::log(12 * scene - b) + c0;
        }
        return coded;
    }
    }
    qFatal("makeHeic: camera colours aren't made for transfer characteristics %d",
           fixture.nclxTransfer);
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
    const bool deepPicture = isDeep(stored);
    const bool lightPicture = isLight(stored);
    if (lightPicture && !fixture.nclxColours)
        qFatal("makeHeic: a picture of light is stored in camera colours only");
    const int pictureMax = deepPicture ? 65535 : 255;
    for (int y = 0; y < stored.height(); ++y) {
        const uchar *source = stored.constScanLine(y);
        uint8_t *row = plane + qsizetype(y) * stride;
        for (int x = 0; x < stored.width(); ++x) {
            std::array<int, 3> srgb{};
            if (lightPicture) {
                // Stored as its light, below.
            } else if (deepPicture) {
                const QRgba64 pixel = reinterpret_cast<const QRgba64 *>(source)[x];
                srgb = {pixel.red(), pixel.green(), pixel.blue()};
            } else {
                srgb = {source[3 * x], source[3 * x + 1], source[3 * x + 2]};
            }
            const float *light = reinterpret_cast<const float *>(source) + 4 * qsizetype(x);
            const std::array<double, 3> camera =
                lightPicture          ? cameraColour({light[0], light[1], light[2]}, fixture)
                : fixture.nclxColours ? cameraColour(srgbToLight({double(srgb[0]) / pictureMax,
                                                                  double(srgb[1]) / pictureMax,
                                                                  double(srgb[2]) / pictureMax}),
                                                     fixture)
                                      : std::array<double, 3>{};
            for (int c = 0; c < channels; ++c) {
                const int value =
                    c == 3 ? 0
                    : fixture.nclxColours
                        ? int(std::lround(std::clamp(camera[size_t(c)], 0.0, 1.0) * maxValue))
                        : (srgb[size_t(c)] * maxValue + pictureMax / 2) / pictureMax;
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
    // The grid describes its colours itself, as cameras store it; libheif gives it none.
    if (const HeifNclxPtr nclx = nclxOf(fixture)) {
        QByteArray colr("nclx");
        for (const int code : {int(nclx->color_primaries), int(nclx->transfer_characteristics),
                               int(nclx->matrix_coefficients)}) {
            colr.append(char(code >> 8)).append(char(code & 0xFF));
        }
        colr.append(char(nclx->full_range_flag ? 0x80 : 0));
        check(heif_item_add_raw_property(context, heif_image_handle_get_item_id(grid),
                                         heif_fourcc('c', 'o', 'l', 'r'), nullptr,
                                         reinterpret_cast<const uint8_t *>(colr.constData()),
                                         size_t(colr.size()), 0, nullptr),
              "heif_item_add_raw_property(colr)");
    }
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

// Stores the fixture's gain map beside `picture`: as Apple's auxiliary image, or as the gain map
// of an ISO 21496-1 tone-map item.
void addGainMap(heif_context *context, heif_encoder *encoder, const heif_image_handle *picture,
                const HeicFixture &fixture) {
    const QImage map = fixture.gainMap.convertToFormat(QImage::Format_Grayscale8);
    heif_image *created = nullptr;
    check(heif_image_create(map.width(), map.height(), heif_colorspace_monochrome,
                            heif_chroma_monochrome, &created),
          "heif_image_create(gain map)");
    const HeifImagePtr image(created);
    check(heif_image_add_plane(image.get(), heif_channel_Y, map.width(), map.height(), 8),
          "heif_image_add_plane(gain map)");
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(image.get(), heif_channel_Y, &stride);
    for (int y = 0; y < map.height(); ++y)
        std::memcpy(plane + qsizetype(y) * stride, map.constScanLine(y), size_t(map.width()));
    heif_image_handle *encoded = nullptr;
    check(heif_context_encode_image(context, image.get(), encoder, nullptr, &encoded),
          "heif_context_encode_image(gain map)");
    const HeifImageHandlePtr handle(encoded);
    const heif_item_id mapId = heif_image_handle_get_item_id(encoded);
    const heif_item_id pictureId = heif_image_handle_get_item_id(picture);
    if (fixture.toneMap.isEmpty()) {
        // auxC is a full box: version and flags, then the type as a C string.
        const QByteArray auxC = QByteArray(4, '\0') + appleGainMapType + '\0';
        check(heif_item_add_raw_property(context, mapId, heif_fourcc('a', 'u', 'x', 'C'), nullptr,
                                         reinterpret_cast<const uint8_t *>(auxC.constData()),
                                         size_t(auxC.size()), 0, nullptr),
              "heif_item_add_raw_property(auxC)");
        check(heif_context_add_item_reference(context, heif_fourcc('a', 'u', 'x', 'l'), mapId,
                                              pictureId),
              "heif_context_add_item_reference(auxl)");
        return;
    }
    heif_item_id toneMap = 0;
    check(heif_context_add_item(context, "tmap", fixture.toneMap.constData(),
                                int(fixture.toneMap.size()), &toneMap),
          "heif_context_add_item(tmap)");
    const std::array inputs{pictureId, mapId};
    check(heif_context_add_item_references(context, heif_fourcc('d', 'i', 'm', 'g'), toneMap,
                                           inputs.data(), int(inputs.size())),
          "heif_context_add_item_references(dimg)");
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
    if (!fixture.preset.isEmpty()) {
        check(
            heif_encoder_set_parameter_string(encoder.get(), "preset", fixture.preset.constData()),
            "heif_encoder_set_parameter_string(preset)");
    }
    if (fixture.slices > 1) {
        check(heif_encoder_set_parameter_string(encoder.get(), "x265:slices",
                                                QByteArray::number(fixture.slices).constData()),
              "heif_encoder_set_parameter_string(x265:slices)");
    }

    HeifEncodingOptionsPtr options(heif_encoding_options_alloc());
    options->image_orientation = orientationFor(fixture.rotation, fixture.mirrored);
    // A file may describe its colours both ways; libheif writes only the ICC profile otherwise.
    options->save_two_colr_boxes_when_ICC_and_nclx_available = 1;
    const HeifImageHandlePtr handle =
        fixture.tile.isEmpty() ? encodeImage(context.get(), encoder.get(), options.get(), fixture)
                               : encodeGrid(context.get(), encoder.get(), fixture);
    if (fixture.primaryThumb > 0)
        makeThumbnailPrimary(context.get(), encoder.get(), options.get(), handle.get(), fixture);
    if (!fixture.gainMap.isNull())
        addGainMap(context.get(), encoder.get(), handle.get(), fixture);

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
