#pragma once

#include "decodedimage.h"

#include <memory>
#include <optional>

struct HeifPhoto;

/// The photo's own YCbCr planes band by band, a row of grid tiles a band, when its primary image
/// is a grid of tiles (as phones store photos) whose planes a JPEG stores as they are, which
/// libheif neither turns, mirrors nor crops. The tiles are decoded on as many threads as the
/// machine has cores, at most a row of tiles ahead of the encoder, which reads the band before.
/// Nothing when the photo isn't such a grid. Throws ConversionError.
std::optional<YCbCrBands> decodeGridBands(const std::shared_ptr<HeifPhoto> &photo);
