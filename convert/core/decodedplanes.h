#pragma once

#include "core/heifpointers.h"

#include <QSize>
#include <QtGlobal>

#include <array>
#include <memory>
#include <optional>

/// A decoded picture's planes as the decoder left them, read where they lie: libheif's
/// heif_image or ffmpeg's own frame. YCbCr has three planes, Y, Cb and Cr; interleaved RGB one,
/// monochrome its Y plane.
struct DecodedPlanes {
    struct Plane {
        const uint8_t *bits = nullptr;
        qsizetype stride = 0; ///< in bytes
        QSize size;           ///< in samples
    };

    heif_colorspace colorspace = heif_colorspace_undefined;
    heif_chroma chroma = heif_chroma_undefined;
    int bits = 0; ///< of every plane's samples, in 16-bit words above 8; 0 when they differ
    bool alpha = false;
    std::array<Plane, 3> planes{};
    /// The colours the samples are coded in, as libheif describes the decoded image's.
    std::optional<heif_color_profile_nclx> nclx;
    std::shared_ptr<const void> owner; ///< keeps the planes' memory alive, when it is owned

    /// The view of `image`'s planes, which must outlive it.
    static DecodedPlanes of(const heif_image *image);
    /// The view of `image`'s planes, keeping it.
    static DecodedPlanes owning(HeifImagePtr image);

    QSize size() const { return planes[0].size; }
    /// Whether each chroma plane holds a sample for every `scale` luma samples across and down,
    /// rounded up: all that is read of it.
    bool chromaCovers(QSize scale) const;
    int planeCount() const { return colorspace == heif_colorspace_YCbCr ? 3 : 1; }
};
