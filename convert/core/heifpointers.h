#pragma once

#include <libheif/heif.h>

#include <memory>

// Owning pointers for libheif's objects, each released by libheif's own function.

template <auto release> struct HeifDeleter {
    template <typename T> void operator()(T *object) const { release(object); }
};

using HeifContextPtr = std::unique_ptr<heif_context, HeifDeleter<heif_context_free>>;
using HeifImageHandlePtr =
    std::unique_ptr<heif_image_handle, HeifDeleter<heif_image_handle_release>>;
using HeifImagePtr = std::unique_ptr<heif_image, HeifDeleter<heif_image_release>>;
using HeifDecodingOptionsPtr =
    std::unique_ptr<heif_decoding_options, HeifDeleter<heif_decoding_options_free>>;
using HeifEncoderPtr = std::unique_ptr<heif_encoder, HeifDeleter<heif_encoder_release>>;
using HeifEncodingOptionsPtr =
    std::unique_ptr<heif_encoding_options, HeifDeleter<heif_encoding_options_free>>;
using HeifNclxPtr =
    std::unique_ptr<heif_color_profile_nclx, HeifDeleter<heif_nclx_color_profile_free>>;
