#include "colour/gainmap.h"

#include <algorithm>
#include <cmath>

namespace {

// The narrowest range a gain map spans, in log2: a photo with no highlights still gets a
// range that readers accept (the largest gain above the smallest, capacities rising).
constexpr double minimumSpanLog2 = 1.0 / 64;

bool isFinite(const GainMapMetadata &m) {
    return std::isfinite(m.gainMapMinLog2) && std::isfinite(m.gainMapMaxLog2) &&
           std::isfinite(m.gamma) && std::isfinite(m.offsetSdr) && std::isfinite(m.offsetHdr) &&
           std::isfinite(m.hdrCapacityMinLog2) && std::isfinite(m.hdrCapacityMaxLog2);
}

} // namespace

bool GainMapMetadata::isPlausible() const {
    return isFinite(*this) && gainMapMinLog2 <= gainMapMaxLog2 &&
           std::max(std::abs(gainMapMinLog2), std::abs(gainMapMaxLog2)) <= maxGainLog2 &&
           gamma > 0 && offsetSdr >= 0 && offsetHdr >= 0 && hdrCapacityMinLog2 >= 0 &&
           hdrCapacityMaxLog2 > hdrCapacityMinLog2 && hdrCapacityMaxLog2 <= maxGainLog2;
}

double gainLog2(const GainMapMetadata &metadata, double sample) {
    const double share =
        std::pow(std::clamp(sample / maxGainMapSample, 0.0, 1.0), 1 / metadata.gamma);
    return metadata.gainMapMinLog2 + share * (metadata.gainMapMaxLog2 - metadata.gainMapMinLog2);
}

uchar gainMapSample(const GainMapMetadata &metadata, double log2Gain) {
    const double span = metadata.gainMapMaxLog2 - metadata.gainMapMinLog2;
    const double share =
        span > 0 ? std::clamp((log2Gain - metadata.gainMapMinLog2) / span, 0.0, 1.0) : 0.0;
    return uchar(std::lround(std::pow(share, metadata.gamma) * maxGainMapSample));
}

double gainWeight(const GainMapMetadata &metadata, double displayHeadroomLog2) {
    return std::clamp((displayHeadroomLog2 - metadata.hdrCapacityMinLog2) /
                          (metadata.hdrCapacityMaxLog2 - metadata.hdrCapacityMinLog2),
                      0.0, 1.0);
}

double appliedGain(const GainMapMetadata &metadata, double sdr, double sample, double weight) {
    return (sdr + metadata.offsetSdr) * std::exp2(gainLog2(metadata, sample) * weight) -
           metadata.offsetHdr;
}

bool fitsPicture(QSize map, QSize picture) {
    if (map.isEmpty() || map.width() > picture.width() || map.height() > picture.height())
        return false;
    // The picture's size divided by a whole scale and rounded either way gives the map's.
    const qint64 across = qint64(map.width()) * picture.height();
    const qint64 down = qint64(map.height()) * picture.width();
    return std::abs(across - down) <= qint64(std::max(picture.width(), picture.height()));
}

GainMapBuilder::GainMapBuilder(QSize size, int scale)
    : _size(size)
    , _scale(std::max(scale, 1))
    , _mapSize((size.width() + _scale - 1) / _scale, (size.height() + _scale - 1) / _scale)
    , _hdrSums(size_t(std::max(_mapSize.width() * _mapSize.height(), 0)))
    , _sdrSums(_hdrSums.size()) {}

void GainMapBuilder::addRow(int y, const float *hdrLuminance, const float *sdrLuminance) {
    const size_t first = size_t(y / _scale) * size_t(_mapSize.width());
    for (int x = 0; x < _size.width(); ++x) {
        const size_t block = first + size_t(x / _scale);
        // Negative light (from out-of-gamut colours) would pull a block below black.
        _hdrSums[block] += std::max(hdrLuminance[x], 0.0f);
        _sdrSums[block] += std::max(sdrLuminance[x], 0.0f);
    }
}

double GainMapBuilder::blockGainLog2(int row, int column, const GainMapMetadata &metadata) const {
    const int height = std::min(_scale, _size.height() - row * _scale);
    const int width = std::min(_scale, _size.width() - column * _scale);
    const size_t block = size_t(row) * size_t(_mapSize.width()) + size_t(column);
    const double pixels = double(width) * height;
    const double gain = std::log2((_hdrSums[block] / pixels + metadata.offsetHdr) /
                                  (_sdrSums[block] / pixels + metadata.offsetSdr));
    return std::clamp(gain, -maxGainLog2, maxGainLog2);
}

GainMap GainMapBuilder::finish() const {
    GainMap map{_mapSize, std::vector<uchar>(_hdrSums.size()), {}};
    GainMapMetadata &metadata = map.metadata;
    // Two passes over the blocks, the range first: keeping every block's gain would take more
    // memory than the map itself.
    double least = 0;
    double most = -maxGainLog2;
    for (int row = 0; row < _mapSize.height(); ++row) {
        for (int column = 0; column < _mapSize.width(); ++column) {
            const double gain = blockGainLog2(row, column, metadata);
            least = std::min(least, gain);
            most = std::max(most, gain);
        }
    }
    metadata.gainMapMinLog2 = least;
    metadata.gainMapMaxLog2 = std::max(most, least + minimumSpanLog2);
    metadata.hdrCapacityMaxLog2 = std::max(metadata.gainMapMaxLog2, minimumSpanLog2);
    uchar *sample = map.samples.data();
    for (int row = 0; row < _mapSize.height(); ++row) {
        for (int column = 0; column < _mapSize.width(); ++column)
            *sample++ = gainMapSample(metadata, blockGainLog2(row, column, metadata));
    }
    return map;
}
