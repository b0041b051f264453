#pragma once

#include "colour/gainmap.h"

#include <QByteArray>
#include <QByteArrayView>

#include <libheif/heif.h>

#include <optional>

// ISO 21496-1 gain maps in HEIF (ISO/IEC 23008-12:2024 Amd 1): a tone-map derived image item
// ('tmap') whose two inputs ('dimg') are the base picture and the gain map, and whose data is a
// version byte and the gain map's metadata. iOS 18 writes one beside Apple's own gain map, some
// Android phones write only this. libheif 1.19 has no API for them; its item API reaches them.

/// A tone-map item of a photo: its gain map's item and the item's data.
struct ToneMapItem {
    heif_item_id gainMap = 0;
    QByteArray data;
};

/// The tone-map item whose base is `primary`, if the file has one whose data can be read.
std::optional<ToneMapItem> toneMapItemOf(const heif_context *context, heif_item_id primary);

/// The metadata in a tone-map item's data, as far as an Ultra HDR JPEG carries it: one channel,
/// applied in the base picture's colours, the base being the SDR rendition, plausible values.
/// Nothing otherwise, and nothing for data too short or of an unknown version.
std::optional<GainMapMetadata> toneMapMetadata(QByteArrayView data);
