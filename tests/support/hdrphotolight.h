#pragma once

#include "ultrahdrfile.h"

#include <QByteArray>

/// The HDR light of a PQ or HLG HEIF photo, its samples as libheif decodes them in linear light
/// relative to reference white (HLG rendered for a 1000 cd/m² display), in Display P3's
/// primaries, which the JPEGs of wide HDR photos are in. Empty for other photos. Throws
/// ConversionError for a file libheif can't read.
Light hdrPhotoLight(const QByteArray &content);
