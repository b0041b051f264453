#pragma once

#include "core/decodedplanes.h"

#include <QByteArray>
#include <QPoint>

#include <optional>

/// The colours, layout and every sample of `image`, plane after plane, each plane as wide as it
/// is: equal for two decodings exactly when they decoded the same picture.
QByteArray samplesOf(const DecodedPlanes &image);

/// samplesOf() the image `photo` as libheif's decoder `decoder` decodes it, as coded and stored,
/// or of its tile at `tile` (column and row) when one is given; empty when it fails.
QByteArray samplesDecodedBy(const heif_image_handle *photo, const char *decoder,
                            std::optional<QPoint> tile = std::nullopt);
