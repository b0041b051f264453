#pragma once

#include "ultrahdrfile.h"

#include <QByteArray>

/// The HDR light of a HEIF photo, relative to reference white: of a PQ or HLG photo, its samples
/// as libheif decodes them in linear light (HLG rendered for a 1000 cd/m² display), in Display
/// P3's primaries, which the JPEGs of wide HDR photos are in; of a photo with Apple's gain map,
/// its SDR picture (as the program decodes it) with that gain map applied as Apple documents it,
/// for the headroom of its maker note. Empty for other photos. Throws ConversionError for a file
/// libheif can't read.
Light hdrPhotoLight(const QByteArray &content);
