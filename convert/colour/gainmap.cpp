#include "colour/gainmap.h"

#include <algorithm>
#include <cmath>

namespace {

// The narrowest range a gain map spans, in log2: a photo with no highlights still gets
// capacities that readers accept.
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

double appliedGain(const GainMapMetadata &metadata, double sdr, double sample) {
    return (sdr + metadata.offsetSdr) * std::exp2(gainLog2(metadata, sample)) - metadata.offsetHdr;
}

bool fitsPicture(QSize map, QSize picture) {
    if (map.isEmpty() || map.width() > picture.width() || map.height() > picture.height())
        return false;
    // The picture's size divided by a whole scale and rounded either way gives the map's.
    const qint64 across = qint64(map.width()) * picture.height();
    const qint64 down = qint64(map.height()) * picture.width();
    return std::abs(across - down) <= qint64(std::max(picture.width(), picture.height()));
}

GainMapBuilder::GainMapBuilder(QSize size, int scale, double largestGainLog2)
    : _size(size)
    , _scale(std::max(scale, 1))
    , _largestGainLog2(lowestBuiltGainLog2) {
    _map.size = QSize((size.width() + _scale - 1) / _scale, (size.height() + _scale - 1) / _scale);
    _map.samples.reserve(
        size_t(std::max(qsizetype(_map.size.width()) * _map.size.height(), qsizetype(0))));
    _map.metadata.gainMapMinLog2 = lowestBuiltGainLog2;
    _map.metadata.gainMapMaxLog2 =
        std::clamp(largestGainLog2, lowestBuiltGainLog2 + minimumSpanLog2, maxGainLog2);
    _hdrSums.resize(size_t(std::max(_map.size.width(), 0)));
    _sdrSums.resize(_hdrSums.size());
}

void GainMapBuilder::addRow(const float *hdrLuminance, const float *sdrLuminance) {
    for (size_t block = 0, x = 0; block < _hdrSums.size(); ++block) {
        const size_t end = std::min(x + size_t(_scale), size_t(_size.width()));
        float hdr = 0, sdr = 0;
        for (; x < end; ++x) {
            // Negative light (from out-of-gamut colours) would pull a block below black.
            hdr += std::max(hdrLuminance[x], 0.0f);
            sdr += std::max(sdrLuminance[x], 0.0f);
        }
        _hdrSums[block] += hdr;
        _sdrSums[block] += sdr;
    }
    ++_rows;
    if (_rows % _scale == 0 || _rows == _size.height())
        finishBlockRow();
}

void GainMapBuilder::finishBlockRow() {
    const GainMapMetadata &metadata = _map.metadata;
    const int height = (_rows - 1) % _scale + 1;
    // In float and without gainMapSample()'s power (the gamma is 1): this runs for every pixel
    // of a map at full size.
    const auto least = float(metadata.gainMapMinLog2);
    const auto samplesPerStop =
        float(maxGainMapSample / (metadata.gainMapMaxLog2 - metadata.gainMapMinLog2));
    const auto offsetHdr = float(metadata.offsetHdr), offsetSdr = float(metadata.offsetSdr);
    float largest = float(_largestGainLog2);
    const size_t first = _map.samples.size();
    _map.samples.resize(first + _hdrSums.size());
    uchar *samples = _map.samples.data() + first;
    for (size_t block = 0; block < _hdrSums.size(); ++block) {
        const int width = std::min(_scale, _size.width() - int(block) * _scale);
        const float pixels = float(width * height);
        // The ratio of the mean lights: a block's bright pixels weigh most, as for the eye.
        const float gain = std::log2((_hdrSums[block] + offsetHdr * pixels) /
                                     (_sdrSums[block] + offsetSdr * pixels));
        largest = std::max(largest, gain);
        samples[block] = uchar(
            std::clamp(std::lrint((gain - least) * samplesPerStop), 0L, long(maxGainMapSample)));
    }
    _largestGainLog2 = largest;
    std::fill(_hdrSums.begin(), _hdrSums.end(), 0.0f);
    std::fill(_sdrSums.begin(), _sdrSums.end(), 0.0f);
}

GainMap GainMapBuilder::finish() {
    _map.metadata.hdrCapacityMaxLog2 =
        std::clamp(_largestGainLog2, minimumSpanLog2, _map.metadata.gainMapMaxLog2);
    return std::move(_map);
}

GainMapSource::GainMapSource(QSize size, const GainMapMetadata &metadata)
    : _map{size, {}, metadata}
    , _byRows(true) {
    _map.samples.reserve(size_t(std::max(qsizetype(size.width()) * size.height(), qsizetype(0))));
}

GainMapSource::GainMapSource(GainMap map)
    : _map(std::move(map))
    , _byRows(false) {}

void GainMapSource::addRows(const uchar *rows, qsizetype stride, int count) {
    const auto width = size_t(_map.size.width());
    Q_ASSERT(_byRows && _map.samples.size() + size_t(count) * width <= _map.samples.capacity());
    for (int y = 0; y < count; ++y) {
        const uchar *row = rows + y * stride;
        _map.samples.insert(_map.samples.end(), row, row + width);
    }
}

GainMap GainMapSource::finish() {
    if (_byRows && !_map.samples.empty()) {
        const uchar largest = *std::max_element(_map.samples.begin(), _map.samples.end());
        _map.metadata.hdrCapacityMaxLog2 =
            std::clamp(gainLog2(_map.metadata, largest),
                       _map.metadata.hdrCapacityMinLog2 + minimumSpanLog2, maxGainLog2);
    }
    return std::move(_map);
}
