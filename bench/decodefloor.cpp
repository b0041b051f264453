#include "decodefloor.h"

#include "heifpointers.h"
#include "libheifinit.h"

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
                         std::numeric_limits<double>::infinity()});
    }
    return decoders;
}

// Seconds for one parse and decode, or a negative number when libheif fails.
double timeDecode(const QByteArray &content, const QByteArray &decoder) {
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
    const HeifImagePtr image(decoded);
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

QList<DecoderTime> timeDecoders(const QByteArray &content, int runs) {
    initialiseLibheif();
    QList<DecoderTime> decoders = hevcDecoders();
    for (int run = 0; run < runs; ++run) {
        for (DecoderTime &decoder : decoders) {
            const double seconds = timeDecode(content, decoder.decoder.toUtf8());
            decoder.seconds = seconds < 0 ? seconds : qMin(decoder.seconds, seconds);
        }
    }
    return decoders;
}
