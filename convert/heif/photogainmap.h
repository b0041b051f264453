#pragma once

#include "colour/gainmap.h"
#include "core/heifpointers.h"

#include <QByteArrayView>
#include <QSize>

#include <optional>

struct HeifPhoto;

/// Apple's gain map among the auxiliary images of `primary`, which hold mattes and more; none
/// when it has none.
HeifImageHandlePtr appleGainMapOf(const heif_image_handle *primary);

/// The gain map that a HEIF photo keeps beside its SDR picture of `picture` pixels, in Ultra
/// HDR's terms: Apple's auxiliary image, re-expressed for the headroom that the photo's EXIF
/// payload `exif` gives, or else an ISO 21496-1 gain map whose metadata an Ultra HDR JPEG
/// carries. The map keeps its resolution and is decoded here, so that a damaged one is known
/// before anything is written. Nothing when the photo has none, or its map doesn't decode, isn't
/// 8-bit, doesn't fit the picture or comes with implausible numbers.
std::optional<GainMap> photoGainMap(HeifPhoto &photo, QByteArrayView exif, QSize picture);
