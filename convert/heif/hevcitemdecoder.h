#pragma once

#include "core/decodedplanes.h"

#include <QByteArrayView>

#include <optional>

/// Decodes the HEVC image item `item` of the HEIF file `file` (read by libheif into `context`)
/// as coded and stored, with ffmpeg's HEVC decoder on `threads` threads, and gives the planes of
/// ffmpeg's own frame, with the colours libheif would give them: those of `described`'s nclx
/// box (the item's own, or the grid's for a tile), or else those the stream tells. Nothing when
/// libheif should decode it instead: another codec, an alpha plane, an hvcC property that is
/// missing or odd, a layout or size other than the file says, or any error of ffmpeg's.
std::optional<DecodedPlanes> decodeHevcItem(QByteArrayView file, heif_context *context,
                                            heif_item_id item, const heif_image_handle *described,
                                            int threads);
