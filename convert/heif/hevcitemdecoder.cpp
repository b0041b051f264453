#include "heif/hevcitemdecoder.h"

#include "heif/hevcconfiguration.h"
#include "heif/itemtypes.h"

#include <libheif/heif_items.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

#include <climits>
#include <cstring>
#include <mutex>

namespace {

template <auto release> struct AvDeleter {
    template <typename T> void operator()(T *object) const { release(&object); }
};
using AvCodecContextPtr = std::unique_ptr<AVCodecContext, AvDeleter<avcodec_free_context>>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvDeleter<av_packet_free>>;
using AvFramePtr = std::unique_ptr<AVFrame, AvDeleter<av_frame_free>>;

// The layouts libde265 decodes to as well, as libheif names them.
std::optional<std::pair<heif_chroma, int>> layoutOf(int format) {
    switch (AVPixelFormat(format)) {
    case AV_PIX_FMT_GRAY8:
        return std::pair{heif_chroma_monochrome, 8};
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        return std::pair{heif_chroma_420, 8};
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
        return std::pair{heif_chroma_422, 8};
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
        return std::pair{heif_chroma_444, 8};
    case AV_PIX_FMT_YUV420P10LE:
        return std::pair{heif_chroma_420, 10};
    case AV_PIX_FMT_YUV422P10LE:
        return std::pair{heif_chroma_422, 10};
    case AV_PIX_FMT_YUV444P10LE:
        return std::pair{heif_chroma_444, 10};
    case AV_PIX_FMT_YUV420P12LE:
        return std::pair{heif_chroma_420, 12};
    case AV_PIX_FMT_YUV422P12LE:
        return std::pair{heif_chroma_422, 12};
    case AV_PIX_FMT_YUV444P12LE:
        return std::pair{heif_chroma_444, 12};
    default:
        return std::nullopt;
    }
}

// The item's coded data (NAL units, each after a 4-byte length) in a packet for ffmpeg.
AvPacketPtr packetOf(heif_context *context, heif_item_id item) {
    uint8_t *data = nullptr;
    size_t size = 0;
    if (heif_item_get_item_data(context, item, nullptr, &data, &size).code != heif_error_Ok)
        return nullptr;
    AvPacketPtr packet(av_packet_alloc());
    if (packet && size > 0 && size < size_t(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE) &&
        av_new_packet(packet.get(), int(size)) == 0) {
        std::memcpy(packet->data, data, size);
    } else {
        packet.reset();
    }
    heif_release_item_data(context, &data);
    return packet;
}

// The one picture ffmpeg decodes from `packet`, or nothing when it fails, finds an error or
// decodes more than one.
AvFramePtr decodePicture(QByteArrayView configuration, const AVPacket *packet, QSize size,
                         int threads) {
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
    AvCodecContextPtr decoder(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!decoder)
        return nullptr;
    // The hvcC payload: the parameter sets, and the length before each NAL unit.
    decoder->extradata = static_cast<uint8_t *>(
        av_mallocz(size_t(configuration.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!decoder->extradata)
        return nullptr;
    std::memcpy(decoder->extradata, configuration.data(), size_t(configuration.size()));
    decoder->extradata_size = int(configuration.size());
    decoder->thread_count = threads;
    decoder->thread_type = FF_THREAD_SLICE;
    // Any damage makes it fail rather than conceal, so that libheif decodes such a picture.
    decoder->err_recognition = AV_EF_EXPLODE;
    // Crops the picture exactly as its conformance window says, as libde265 does.
    decoder->flags |= AV_CODEC_FLAG_UNALIGNED;
    // No picture larger than the file says, whatever its parameter sets claim (coded sizes are
    // whole blocks of up to 64 samples).
    decoder->max_pixels = int64_t(size.width() + 64) * (size.height() + 64);
    if (avcodec_open2(decoder.get(), codec, nullptr) != 0 ||
        avcodec_send_packet(decoder.get(), packet) != 0 ||
        avcodec_send_packet(decoder.get(), nullptr) != 0) {
        return nullptr;
    }
    AvFramePtr frame(av_frame_alloc());
    AvFramePtr another(av_frame_alloc());
    if (!frame || !another || avcodec_receive_frame(decoder.get(), frame.get()) != 0 ||
        avcodec_receive_frame(decoder.get(), another.get()) != AVERROR_EOF ||
        frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0) {
        return nullptr;
    }
    return frame;
}

// The colours libheif gives the decoded image: `described`'s nclx box, else the stream's.
std::optional<heif_color_profile_nclx> coloursOf(const heif_image_handle *described,
                                                 const AVFrame &frame) {
    heif_color_profile_nclx *box = nullptr;
    if (heif_image_handle_get_nclx_color_profile(described, &box).code == heif_error_Ok) {
        const HeifNclxPtr nclx(box);
        return *nclx;
    }
    // As libheif's libde265 plugin takes the stream's: each value libheif knows, or no picture.
    const HeifNclxPtr nclx(heif_nclx_color_profile_alloc());
    if (!nclx ||
        heif_nclx_color_profile_set_color_primaries(nclx.get(), uint16_t(frame.color_primaries))
                .code != heif_error_Ok ||
        heif_nclx_color_profile_set_transfer_characteristics(nclx.get(), uint16_t(frame.color_trc))
                .code != heif_error_Ok ||
        heif_nclx_color_profile_set_matrix_coefficients(nclx.get(), uint16_t(frame.colorspace))
                .code != heif_error_Ok) {
        return std::nullopt;
    }
    nclx->full_range_flag = frame.color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    return *nclx;
}

} // namespace

std::optional<DecodedPlanes> decodeHevcItem(QByteArrayView file, heif_context *context,
                                            heif_item_id item, const heif_image_handle *described,
                                            int threads) {
    // ffmpeg's messages would only repeat what falling back to libheif says.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

    heif_image_handle *found = nullptr;
    if (heif_item_get_item_type(context, item) != hevcItemType ||
        heif_image_handle_has_alpha_channel(described) ||
        heif_context_get_image_handle(context, item, &found).code != heif_error_Ok) {
        return std::nullopt;
    }
    const HeifImageHandlePtr image(found);
    const QSize size(heif_image_handle_get_ispe_width(image.get()),
                     heif_image_handle_get_ispe_height(image.get()));
    const QByteArrayView configuration = hevcConfigurationOf(file, item);
    // libheif reads a 4-byte length before each NAL unit, whatever the hvcC says.
    constexpr qsizetype lengthSizeAt = 21;
    if (size.isEmpty() || configuration.size() <= lengthSizeAt || configuration[0] != 1 ||
        (configuration[lengthSizeAt] & 3) != 3) {
        return std::nullopt;
    }
    const AvPacketPtr packet = packetOf(context, item);
    AvFramePtr frame = packet ? decodePicture(configuration, packet.get(), size, threads) : nullptr;
    if (!frame || QSize(frame->width, frame->height) != size)
        return std::nullopt;
    const std::optional<std::pair<heif_chroma, int>> layout = layoutOf(frame->format);
    std::optional<heif_color_profile_nclx> nclx = coloursOf(described, *frame);
    // Coded as GBR, libheif gives the planes as RGB.
    if (!layout || !nclx || nclx->matrix_coefficients == heif_matrix_coefficients_RGB_GBR)
        return std::nullopt;

    DecodedPlanes planes;
    planes.colorspace = layout->first == heif_chroma_monochrome ? heif_colorspace_monochrome
                                                                : heif_colorspace_YCbCr;
    planes.chroma = layout->first;
    planes.bits = layout->second;
    planes.nclx = nclx;
    const AVPixFmtDescriptor *format = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    for (size_t i = 0; i < size_t(planes.planeCount()); ++i) {
        const int shiftX = i == 0 ? 0 : format->log2_chroma_w;
        const int shiftY = i == 0 ? 0 : format->log2_chroma_h;
        planes.planes[i] = {
            frame->data[i], frame->linesize[i],
            QSize(AV_CEIL_RSHIFT(frame->width, shiftX), AV_CEIL_RSHIFT(frame->height, shiftY))};
    }
    planes.owner = std::shared_ptr<const AVFrame>(frame.release(),
                                                  [](AVFrame *owned) { av_frame_free(&owned); });
    return planes;
}
