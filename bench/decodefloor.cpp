#include "decodefloor.h"

#include "core/conversionerror.h"
#include "core/heifpointers.h"
#include "heif/heifdecoding.h"
#include "heif/hevcitemdecoder.h"
#include "heif/itemtypes.h"
#include "heif/libheifinit.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QThread>

#include <libheif/heif_items.h>
#include <libheif/heif_properties.h>

#include <array>
#include <atomic>
#include <limits>
#include <thread>
#include <vector>

namespace {

// The converter's own decoding of images as coded, with ffmpeg's decoder and no libheif between.
const QString directDecoder = u"libavcodec"_qs;

QList<DecoderTime> hevcDecoders() {
    std::array<const heif_decoder_descriptor *, 16> found{};
    const int count =
        heif_get_decoder_descriptors(heif_compression_HEVC, found.data(), int(found.size()));
    QList<DecoderTime> decoders;
    for (int i = 0; i < count; ++i) {
        decoders.append({QString::fromUtf8(heif_decoder_descriptor_get_id_name(found[size_t(i)])),
                         std::numeric_limits<double>::infinity(),
                         {}});
    }
    decoders.append({directDecoder, std::numeric_limits<double>::infinity(), {}});
    return decoders;
}

QByteArray digestOf(const heif_image *image) {
    QCryptographicHash digest(QCryptographicHash::Sha1);
    for (const heif_channel channel :
         {heif_channel_Y, heif_channel_Cb, heif_channel_Cr, heif_channel_R, heif_channel_G,
          heif_channel_B, heif_channel_Alpha, heif_channel_interleaved}) {
        int stride = 0;
        const uint8_t *plane = heif_image_get_plane_readonly(image, channel, &stride);
        if (!plane)
            continue;
        const int rowBytes = heif_image_get_width(image, channel) *
                             ((heif_image_get_bits_per_pixel(image, channel) + 7) / 8);
        for (int y = 0; y < heif_image_get_height(image, channel); ++y) {
            digest.addData(QByteArrayView(plane + qsizetype(y) * stride, rowBytes));
        }
    }
    return digest.result();
}

// Seconds for one parse and decode, or a negative number when libheif fails. Leaves the
// picture's digest in `picture`.
double timeDecode(const QByteArray &content, const QByteArray &decoder, QByteArray &picture) {
    QElapsedTimer timer;
    timer.start();
    HeifContextPtr context(heif_context_alloc());
    heif_context_set_max_decoding_threads(context.get(), QThread::idealThreadCount());
    heif_image_handle *primary = nullptr;
    if (heif_context_read_from_memory_without_copy(context.get(), content.constData(),
                                                   size_t(content.size()), nullptr)
                .code != heif_error_Ok ||
        heif_context_get_primary_image_handle(context.get(), &primary).code != heif_error_Ok) {
        return -1;
    }
    const HeifImageHandlePtr handle(primary);
    HeifDecodingOptionsPtr options(heif_decoding_options_alloc());
    options->decoder_id = decoder.constData();
    heif_image *decoded = nullptr;
    if (heif_decode_image(handle.get(), &decoded, heif_colorspace_undefined, heif_chroma_undefined,
                          options.get())
            .code != heif_error_Ok) {
        return -1;
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const HeifImagePtr image(decoded);
    picture = digestOf(image.get());
    return seconds;
}

// The digest digestOf() gives the picture that libheif puts together from `tiles`, which lie
// `columns` to a row, on a picture of `size`.
QByteArray digestOf(const std::vector<DecodedPlanes> &tiles, int columns, QSize size) {
    QCryptographicHash digest(QCryptographicHash::Sha1);
    const DecodedPlanes &first = tiles.front();
    const int bytes = (first.bits + 7) / 8;
    for (int i = 0; i < first.planeCount(); ++i) {
        const size_t plane = size_t(i);
        const QSize tile = first.planes[plane].size;
        const QSize scale(first.size().width() / tile.width(),
                          first.size().height() / tile.height());
        const QSize picture((size.width() + scale.width() - 1) / scale.width(),
                            (size.height() + scale.height() - 1) / scale.height());
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); x += tile.width()) {
                const DecodedPlanes::Plane &from =
                    tiles[size_t(y / tile.height() * columns + x / tile.width())].planes[plane];
                const int width = std::min(tile.width(), picture.width() - x);
                digest.addData(
                    QByteArrayView(from.bits + (y % tile.height()) * from.stride, width * bytes));
            }
        }
    }
    return digest.result();
}

// Whether libheif turns, mirrors or crops the photo's primary image.
bool isTransformed(const HeifPhoto &photo) {
    return heif_item_get_transformation_properties(
               photo.context.get(), heif_image_handle_get_item_id(photo.primary.get()), nullptr,
               0) > 0;
}

// Seconds for one parse and decode of the photo's HEVC images as coded, straight with ffmpeg's
// decoder as the converter decodes them: a grid's tiles on every core, each reading the file
// for itself, not put together, each let go once decoded. A negative number when ffmpeg doesn't
// take them all. Given `picture`, keeps the tiles instead and leaves there the digest of the
// picture libheif would put them together to, or nothing when libheif would turn, mirror or crop
// it.
double timeDirectDecode(const QByteArray &content, QByteArray *picture) {
    QElapsedTimer timer;
    timer.start();
    try {
        HeifPhoto photo(content);
        const heif_image_handle *primary = photo.primary.get();
        heif_image_tiling tiling{};
        if (heif_item_get_item_type(photo.context.get(), heif_image_handle_get_item_id(primary)) !=
                gridItemType ||
            heif_image_handle_get_image_tiling(primary, 0, &tiling).code != heif_error_Ok) {
            const std::optional<DecodedPlanes> image =
                decodeHevcItem(content, photo.context.get(), heif_image_handle_get_item_id(primary),
                               primary, QThread::idealThreadCount());
            if (!image)
                return -1;
            const double seconds = double(timer.nsecsElapsed()) / 1e9;
            if (picture)
                *picture =
                    isTransformed(photo) ? QByteArray() : digestOf({*image}, 1, image->size());
            return seconds;
        }
        const int count = int(tiling.num_columns * tiling.num_rows);
        std::vector<DecodedPlanes> tiles(static_cast<size_t>(count));
        std::atomic<int> next = 0;
        std::atomic<bool> failed = false;
        std::vector<std::thread> workers;
        for (int i = 0; i < QThread::idealThreadCount(); ++i) {
            workers.emplace_back([&] {
                HeifPhoto own(content);
                for (int tile = next++; tile < count && !failed; tile = next++) {
                    heif_item_id id = 0;
                    heif_image_handle_get_grid_image_tile_id(
                        own.primary.get(), 0, uint32_t(tile) % tiling.num_columns,
                        uint32_t(tile) / tiling.num_columns, &id);
                    std::optional<DecodedPlanes> decoded =
                        decodeHevcItem(content, own.context.get(), id, own.primary.get(), 1);
                    if (!decoded)
                        failed = true;
                    else if (picture)
                        tiles[size_t(tile)] = std::move(*decoded);
                }
            });
        }
        for (std::thread &worker : workers)
            worker.join();
        if (failed)
            return -1;
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (picture) {
            *picture = isTransformed(photo)
                           ? QByteArray()
                           : digestOf(tiles, int(tiling.num_columns),
                                      QSize(int(tiling.image_width), int(tiling.image_height)));
        }
        return seconds;
    } catch (const ConversionError &) {
        return -1;
    }
}

} // namespace

QList<DecoderTime> timeDecoders(const QByteArray &content, int runs, const QString &only) {
    initialiseLibheif();
    QList<DecoderTime> decoders = hevcDecoders();
    if (!only.isEmpty()) {
        decoders.removeIf([&](const DecoderTime &decoder) { return decoder.decoder != only; });
    }
    for (int run = 0; run < runs; ++run) {
        for (DecoderTime &decoder : decoders) {
            // The digest of the converter's decoding needs every tile, which it never holds at
            // once: it is taken on a run of its own.
            const double seconds =
                decoder.decoder == directDecoder
                    ? timeDirectDecode(content, nullptr)
                    : timeDecode(content, decoder.decoder.toUtf8(), decoder.picture);
            decoder.seconds = seconds < 0 ? seconds : qMin(decoder.seconds, seconds);
        }
    }
    // Alone, as a process timed against a conversion, it compares its picture with no other's.
    for (DecoderTime &decoder : decoders) {
        if (decoder.decoder == directDecoder && decoder.seconds >= 0 && only.isEmpty())
            timeDirectDecode(content, &decoder.picture);
    }
    return decoders;
}
