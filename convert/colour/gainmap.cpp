#include "colour/gainmap.h"

#include <algorithm>
#include <cmath>

namespace {

// The narrowest span of capacities, in log2: a photo with no highlights still gets capacities
// that readers accept.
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

bool fitsPicture(QSize map, QSize picture) {
    if (map.isEmpty() || map.width() > picture.width() || map.height() > picture.height())
        return false;
    // The picture's size divided by a whole scale and rounded either way gives the map's.
    const qint64 across = qint64(map.width()) * picture.height();
    const qint64 down = qint64(map.height()) * picture.width();
    return std::abs(across - down) <= qint64(std::max(picture.width(), picture.height()));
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
