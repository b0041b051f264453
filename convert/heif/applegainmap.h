#pragma once

#include "colour/gainmap.h"

#include <QByteArrayView>

#include <array>
#include <optional>

// Apple's HDR gain map, which iPhones since the 12 store beside the SDR picture of their HEIC
// photos as an auxiliary image, and its re-expression in Ultra HDR's terms. Apple's reader shows
// SDR light times 1 + (headroom - 1) * g, g being the map's 8-bit sample turned linear by
// BT.709's curve, the headroom coming from two numbers of the EXIF maker note.

/// The auxiliary image type (auxC) of Apple's gain map.
inline constexpr char appleGainMapType[] = "urn:com:apple:photo:2020:aux:hdrgainmap";

/// The headroom of an iPhone photo (its brightest white over SDR white, linear) from its EXIF
/// block as a JPEG carries it ("Exif\0\0" and the TIFF data): computed from tags 0x0021 and
/// 0x0030 of Apple's maker note as Apple documents it. Nothing when the block holds no Apple
/// maker note with both numbers; every read is checked against the block's size.
std::optional<double> appleHeadroom(QByteArrayView exifPayload);

/// The gain (linear) by which Apple's reader multiplies the SDR light where the gain map's
/// sample is `sample`, for a photo of `headroom`.
double appleGain(double sample, double headroom);

/// Apple's gain map of one photo in Ultra HDR's terms: metadata whose range ends at the photo's
/// headroom, and for each of Apple's samples the Ultra HDR sample of the same gain. The samples
/// keep the map's resolution; only their values change.
class AppleGainMap {
public:
    /// The re-expression for a photo of `headroom`; nothing unless the headroom is one the
    /// formula gives for real photos (above 1, at most 2^3).
    static std::optional<AppleGainMap> forHeadroom(double headroom);

    const GainMapMetadata &metadata() const { return _metadata; }

    /// The Ultra HDR sample for Apple's `sample`.
    uchar operator()(uchar sample) const { return _samples[sample]; }

    /// Re-expresses `count` of Apple's samples at `samples` in place.
    void remap(uchar *samples, qsizetype count) const;

private:
    explicit AppleGainMap(double headroom);

    GainMapMetadata _metadata;
    std::array<uchar, maxGainMapSample + 1> _samples;
};
