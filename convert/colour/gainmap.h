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

/// Ultra HDR's share of the gain shown on a display with `displayHeadroomLog2` (log2 of its HDR
/// white over its SDR white): 0 up to the minimum capacity, 1 from the maximum.
double gainWeight(const GainMapMetadata &metadata, double displayHeadroomLog2);

/// The HDR light that Ultra HDR's reader shows for the SDR light `sdr` (linear, 1 is SDR white)
/// under the gain map's `sample`, with `weight` of the gain (gainWeight()).
double appliedGain(const GainMapMetadata &metadata, double sdr, double sample, double weight = 1);

/// Whether a gain map of `map` samples can lie over a picture of `picture` pixels: at most as
/// large, and of the same shape up to the rounding of a whole scale factor.
bool fitsPicture(QSize map, QSize picture);

/// A gain map gathered from a picture's rows as they are converted from HDR to SDR: one sample
/// per `scale` x `scale` block of pixels (the blocks at the right and bottom edges may be
/// smaller), the ratio of the block's HDR light to its SDR light. Rows of different blocks may
/// be added from different threads.
class GainMapBuilder {
public:
    /// For a picture of `size` pixels, `scale` (at least 1) pixels a sample each way.
    GainMapBuilder(QSize size, int scale);

    /// The size of the gain map.
    QSize mapSize() const { return _mapSize; }

    /// Takes the luminances of the picture's row `y`, each `size.width()` long: its HDR light
    /// and its SDR light as the JPEG holds it, linear, 1 being SDR white.
    void addRow(int y, const float *hdrLuminance, const float *sdrLuminance);

    /// The gain map of the rows added: its range spans the blocks' gains (never above 1 at the
    /// low end), with Ultra HDR's default offsets and a gamma of 1; its capacity ends where its
    /// largest gain does.
    GainMap finish() const;

private:
    // The gain of a block, the ratio of its mean lights with `metadata`'s offsets: a block's
    // bright pixels weigh most, as they do for the eye.
    double blockGainLog2(int row, int column, const GainMapMetadata &metadata) const;

    QSize _size;
    int _scale;
    QSize _mapSize;
    std::vector<float> _hdrSums; ///< HDR light per block, summed over its pixels
    std::vector<float> _sdrSums;
};
