// libfaultydecode.so: preloaded (LD_PRELOAD), it takes the place of libheif's calls that decode
// an image or a tile, and of ffmpeg's that takes coded data, and fails the way decoders fail on
// hostile files, as the environment variable VELTRIA_FAULTY_DECODE says:
//   crash  the call crashes (SIGSEGV);
//   hang   the call never returns;
//   garble the call fails with a message of bytes that are no text, as libheif's message from
//          memory it has freed already can be;
//   hog    the call allocates 64 MiB at a time, up to 2 GiB of address space, and fails with
//          "Test decoder: out of memory" when the process may take no more, or with
//          "Test decoder: took 2 GiB" when it could.
// (ffmpeg's call fails plainly, after crashing, hanging or taking memory as libheif's do.)
// Without it, the calls go to libheif and ffmpeg.

#include <libheif/heif.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

namespace {

heif_error fail() {
    const char *mode = std::getenv("VELTRIA_FAULTY_DECODE");
    if (std::strcmp(mode, "crash") == 0)
        std::raise(SIGSEGV);
    if (std::strcmp(mode, "hang") == 0) {
        for (;;)
            pause();
    }
    if (std::strcmp(mode, "garble") == 0)
        return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, "\xc3\x28\x01\x7f\xfe"};
    constexpr std::size_t block = std::size_t(64) << 20;
    std::vector<void *> taken;
    bool outOfMemory = false;
    while (!outOfMemory && taken.size() * block < (std::size_t(2) << 30)) {
        // Untouched, the blocks cost the machine nothing, yet they count against the limit.
        void *memory = std::malloc(block);
        outOfMemory = memory == nullptr;
        if (memory)
            taken.push_back(memory);
    }
    for (void *memory : taken)
        std::free(memory);
    return {heif_error_Memory_allocation_error, heif_suberror_Unspecified,
            outOfMemory ? "Test decoder: out of memory" : "Test decoder: took 2 GiB"};
}

bool faulty() {
    return std::getenv("VELTRIA_FAULTY_DECODE") != nullptr;
}

// libheif's own function `name`.
template <typename Function> Function *next(const char *name) {
    void *found = dlsym(RTLD_NEXT, name);
    Function *function = nullptr;
    std::memcpy(&function, &found, sizeof(found));
    return function;
}

} // namespace

heif_error heif_decode_image(const heif_image_handle *handle, heif_image **image,
                             heif_colorspace colorspace, heif_chroma chroma,
                             const heif_decoding_options *options) {
    if (faulty())
        return fail();
    return next<decltype(heif_decode_image)>("heif_decode_image")(handle, image, colorspace, chroma,
                                                                  options);
}

heif_error heif_image_handle_decode_image_tile(const heif_image_handle *handle, heif_image **image,
                                               heif_colorspace colorspace, heif_chroma chroma,
                                               const heif_decoding_options *options,
                                               uint32_t column, uint32_t row) {
    if (faulty())
        return fail();
    return next<decltype(heif_image_handle_decode_image_tile)>(
        "heif_image_handle_decode_image_tile")(handle, image, colorspace, chroma, options, column,
                                               row);
}

int avcodec_send_packet(AVCodecContext *context, const AVPacket *packet) {
    if (faulty() && packet) {
        fail();
        return AVERROR_INVALIDDATA;
    }
    return next<decltype(avcodec_send_packet)>("avcodec_send_packet")(context, packet);
}
