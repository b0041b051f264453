#pragma once

#include "core/decodedimage.h"

#include <memory>
#include <optional>

class GainMapSource;
class HdrToSdr;
struct HeifPhoto;

/// The photo's pixels band by band, a row of grid tiles a band, when its primary image is a grid
/// of tiles (as phones store photos) that libheif only turns, if anything: the tiles' own YCbCr
/// planes where `mayBeYCbCr` and they are what a JPEG stores, deeper YCbCr converted to it
/// (YCbCrToJpeg), HDR tiles turned into SDR RGB by `hdr` (as coded where it converts them), RGB
/// otherwise. The tiles are decoded (and converted) on as many threads as the machine has cores,
/// at most a row of tiles ahead of the encoder, which reads the band before. Nothing when the
/// photo isn't such a grid, or its HDR tiles are in a layout `hdr` doesn't read. The HDR tiles'
/// gain map goes to `gainMap` when it is given. Throws ConversionError.
std::optional<PixelBands> decodeGridBands(HeifPhoto &photo, bool mayBeYCbCr,
                                          std::shared_ptr<const HdrToSdr> hdr = nullptr,
                                          std::shared_ptr<GainMapSource> gainMap = nullptr);

/// The photo's primary image decoded whole at the depth it is coded in, then converted to the
/// JPEG's YCbCr a band at a time as the encoder asks for them (8 bits as they are or stretched to
/// full range, deeper samples by YCbCrToJpeg), or to SDR RGB by `hdr` when it is given, turned
/// here when libheif would only turn it, its gain map going to `gainMap` when it is given.
/// Nothing when its samples aren't YCbCr that converts this way. Throws ConversionError.
std::optional<PixelBands> decodeImageBands(HeifPhoto &photo,
                                           std::shared_ptr<const HdrToSdr> hdr = nullptr,
                                           std::shared_ptr<GainMapSource> gainMap = nullptr);
