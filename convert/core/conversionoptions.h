#pragma once

#include "core/jpegquality.h"

/// What the user chose for the JPEGs of a batch.
struct ConversionOptions {
    int quality = defaultQuality;
    /// The JPEG's EXIF without the photo's location: no GPS data, every other tag as it is.
    bool removeLocation = false;
    /// HDR photos as Ultra HDR JPEGs: the SDR picture of today, with a gain map that HDR screens
    /// apply to show the photo's highlights.
    bool keepHdr = true;

    bool operator==(const ConversionOptions &) const = default;
};
