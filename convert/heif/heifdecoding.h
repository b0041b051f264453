#pragma once

#include "core/decodedplanes.h"
#include "core/heifpointers.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <functional>

/// Whether libheif's ffmpeg decoder is installed and decodes the image item `item` (an HEVC image
/// or a grid of them) to the very samples libde265, libheif's own choice, decodes, as far as its
/// coding tells: one IDR slice a picture, 8- or 10-bit 4:2:0 of an even size, no alpha.
bool ffmpegDecodesAlike(heif_context *context, heif_item_id item);

/// Decodes the images of one photo with the fastest HEVC decoder that takes them. Images as coded
/// and stored are decoded by ffmpeg's decoder itself (decodeHevcItem()), its frame read where it
/// lies; other layouts through libheif, with its ffmpeg plugin where that decodes them alike
/// (ffmpegDecodesAlike()). Otherwise libheif's own choice decodes them, whose message a failure
/// carries. Once ffmpeg failed on one of them, the photo isn't offered to it again.
class HeifDecoderChoice {
public:
    /// `file` is what `context` read, and must outlive this.
    HeifDecoderChoice(QByteArrayView file, heif_context *context);

    /// The whole image, in `colorspace` and `chroma`, deeper samples reduced to 8 bits, or as
    /// coded (both undefined), at the depth coded. Throws ConversionError.
    HeifImagePtr decode(const heif_image_handle *photo, heif_colorspace colorspace,
                        heif_chroma chroma);

    /// The whole image as coded and stored, before any turn, mirror or crop, its planes decoded
    /// on `threads` threads where ffmpeg decodes it itself. Throws ConversionError.
    DecodedPlanes decodeStored(const heif_image_handle *photo, int threads);

    /// One tile of a tiled image, as stored (`column` and `row` count the tiles before any
    /// turn), in `colorspace` and `chroma` as decode() takes them. Throws ConversionError.
    HeifImagePtr decodeTile(const heif_image_handle *photo, int column, int row,
                            heif_colorspace colorspace, heif_chroma chroma);

    /// One tile as coded (see decodeTile()), decoded on the calling thread alone where ffmpeg
    /// decodes it itself. Throws ConversionError.
    DecodedPlanes decodeTileAsCoded(const heif_image_handle *photo, int column, int row);

private:
    using Attempt = std::function<heif_error(heif_decoding_options &, heif_image **)>;
    HeifImagePtr decodeWith(heif_item_id item, const Attempt &attempt);
    // ffmpeg's own decoding of the HEVC image `item`, described as `described` is; nothing when
    // libheif decodes it instead.
    std::optional<DecodedPlanes> decodeDirectly(heif_item_id item,
                                                const heif_image_handle *described, int threads);

    QByteArrayView _file;
    heif_context *_context;
    bool _ffmpegRefused = false;
    bool _directRefused = false;
};

/// A HEIF file opened by libheif, with its primary image and the decoders for it.
struct HeifPhoto {
    /// Reads `file`'s structure, refusing images larger than this program converts. Throws
    /// ConversionError.
    explicit HeifPhoto(const QByteArray &file);

    QByteArray content; ///< read by libheif in place, so kept here while it is decoded
    HeifContextPtr context;
    HeifImageHandlePtr primary;
    HeifDecoderChoice decoders;
};
