#pragma once

#include <QSize>
#include <QtGlobal>

#include <vector>

// Gain maps as Ultra HDR and ISO 21496-1 describe them: one 8-bit sample per point of a map laid
// over the picture, spread over a range of log2 gains, by which an HDR screen multiplies the SDR
// picture's linear light to show the HDR one.

/// How a gain map's samples become gains, in Ultra HDR's terms (the hdrgm XMP properties). The
/// base picture is always the SDR one. Boosts and capacities are log2 of the linear ratios, as
/// both formats store them; a single set of values serves all three channels.
struct GainMapMetadata {
    double gainMapMinLog2 = 0;     ///< the gain of sample 0 (log2 of Ultra HDR's min content boost)
    double gainMapMaxLog2 = 0;     ///< the gain of sample 255 (log2 of the max content boost)
    double gamma = 1;              ///< samples are ((gain - min) / (max - min))^gamma, in log2
    double offsetSdr = 1.0 / 64;   ///< added to the SDR light before it is multiplied
    double offsetHdr = 1.0 / 64;   ///< taken off the product again
    double hdrCapacityMinLog2 = 0; ///< the display headroom from which the gain starts to apply
    double hdrCapacityMaxLog2 = 0; ///< the display headroom from which it applies in full

    /// Whether a reader can apply these values: finite, the gains ordered, a positive gamma,
    /// offsets of at least zero, capacities rising from at least 0, and nothing beyond
    /// maxGainLog2.
    bool isPlausible() const;

    friend bool operator==(const GainMapMetadata &, const GainMapMetadata &) = default;
};

/// The largest gain (log2) taken as real: 2^8 = 256 times SDR white is beyond any display, and
/// beyond PQ's 10,000 cd/m² for an SDR white of 203.
inline constexpr double maxGainLog2 = 8;

/// The largest sample of an 8-bit gain map.
inline constexpr int maxGainMapSample = 255;

/// A gain map's samples, row by row without padding, with their metadata.
struct GainMap {
    QSize size;
    std::vector<uchar> samples;
    GainMapMetadata metadata;
};

/// The gain (log2) that `sample` (0..maxGainMapSample) stands for under `metadata`.
double gainLog2(const GainMapMetadata &metadata, double sample);

/// The sample that stands for the gain `log2Gain` under `metadata`, rounded; gains beyond the
/// metadata's range give its end.
uchar gainMapSample(const GainMapMetadata &metadata, double log2Gain);

/// Whether a gain map of `map` samples can lie over a picture of `picture` pixels: at most as
/// large, and of the same shape up to the rounding of a whole scale factor.
bool fitsPicture(QSize map, QSize picture);

/// A picture's gain map as the JPEG encoder takes it: whole before the picture's first band (a
/// photo's own), or filled in a band at a time, top to bottom, while the picture is converted
/// (PQ and HLG). Complete once the encoder has read every band.
class GainMapSource {
public:
    /// A gain map of `size` samples (at most as large as the picture), filled in by addRows(),
    /// whose samples stand for gains as `metadata` says.
    GainMapSource(QSize size, const GainMapMetadata &metadata);
    /// A gain map that is ready as it is.
    explicit GainMapSource(GainMap map);

    /// Whether the map is whole already, rather than filled in by rows.
    bool isWhole() const { return !_byRows; }

    /// Takes the map's next `count` rows, each `stride` bytes after the one before.
    void addRows(const uchar *rows, qsizetype stride, int count);

    /// The whole map. One filled in by rows has its capacity end at the largest gain it holds,
    /// so that a screen with that much headroom shows all of it. The source keeps nothing.
    GainMap finish();

private:
    GainMap _map;
    bool _byRows;
};
