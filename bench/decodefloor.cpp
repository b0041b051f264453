#include "decodefloor.h"

#include "heifpointers.h"
#include "libheifinit.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QThread>

#include <array>
#include <limits>

namespace {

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

} // namespace

QList<DecoderTime> timeDecoders(const QByteArray &content, int runs, const QString &only) {
    initialiseLibheif();
    QList<DecoderTime> decoders = hevcDecoders();
    if (!only.isEmpty()) {
        decoders.removeIf([&](const DecoderTime &decoder) { return decoder.decoder != only; });
    }
    for (int run = 0; run < runs; ++run) {
        for (DecoderTime &decoder : decoders) {
            const double seconds = timeDecode(content, decoder.decoder.toUtf8(), decoder.picture);
            decoder.seconds = seconds < 0 ? seconds : qMin(decoder.seconds, seconds);
        }
    }
    return decoders;
}
