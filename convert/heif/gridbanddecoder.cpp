#include "heif/gridbanddecoder.h"

#include "heif/heifdecoding.h"

#include <QThread>

#include <algorithm>
#include <utility>

DecodedPlanes decodeTileAs(HeifPhoto &photo, QPoint stored, heif_colorspace colorspace,
                           heif_chroma chroma) {
    if (colorspace == heif_colorspace_undefined)
        return photo.decoders.decodeTileAsCoded(photo.primary.get(), stored.x(), stored.y());
    return DecodedPlanes::owning(
        photo.decoders.decodeTile(photo.primary.get(), stored.x(), stored.y(), colorspace, chroma));
}

GridBandDecoder::GridBandDecoder(const QByteArray &file, const TileGrid &grid, SampleFormat format,
                                 std::vector<DecodedPlanes> firstTiles)
    : _file(file)
    , _grid(grid)
    , _format(std::move(format))
    , _buffers{BandBuffer(grid.picture().width(), grid.fullBandHeight(), _format),
               BandBuffer(grid.picture().width(), grid.fullBandHeight(), _format)}
    , _firstTiles(std::move(firstTiles))
    , _tilesDone(size_t(grid.bandCount()), 0) {
    Q_ASSERT(int(_firstTiles.size()) <= _grid.tilesPerBand());
    const int threads = std::min(QThread::idealThreadCount(), _grid.tileCount());
    try {
        for (int i = 0; i < threads; ++i)
            _workers.emplace_back([this] { decodeTiles(); });
    } catch (...) {
        stopWorkers(); // a thread that isn't joined ends the program
        throw;
    }
}

GridBandDecoder::~GridBandDecoder() {
    stopWorkers();
}

const PixelBand &GridBandDecoder::nextBand() {
    std::unique_lock lock(_mutex);
    const int band = _bandsTaken++;
    Q_ASSERT(band < _grid.bandCount());
    // The band before this one is free now for the tiles after it.
    _changed.notify_all();
    _changed.wait(lock,
                  [&] { return _failure || _tilesDone[size_t(band)] == _grid.tilesPerBand(); });
    if (_failure)
        std::rethrow_exception(_failure);
    _band = bufferOf(band).band(QSize(_grid.picture().width(), _grid.bandHeight(band)), _format);
    return _band;
}

void GridBandDecoder::stopWorkers() {
    {
        const std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _changed.notify_all();
    for (std::thread &worker : _workers)
        worker.join();
}

// A worker: takes the next tile while its band is free, decodes it (unless it is one of the
// first tiles) and pastes it. Each worker reads the file for itself: libheif keeps the message of
// an image's last failure in the image, which threads decoding tiles of the same image at once
// would overwrite.
void GridBandDecoder::decodeTiles() {
    try {
        HeifPhoto own(_file);
        std::unique_lock lock(_mutex);
        for (;;) {
            _changed.wait(lock, [&] {
                return _stopping || _failure || _nextTile == _grid.tileCount() ||
                       _grid.bandOf(_nextTile) <= _bandsTaken;
            });
            if (_stopping || _failure || _nextTile == _grid.tileCount())
                return;
            const int tile = _nextTile++;
            lock.unlock();
            paste(tile, tile < int(_firstTiles.size())
                            ? std::exchange(_firstTiles[size_t(tile)], {})
                            : decodeTileAs(own, _grid.storedTile(tile),
                                           _format.decodingColorspace(), _format.decodingChroma()));
            lock.lock();
            if (++_tilesDone[size_t(_grid.bandOf(tile))] == _grid.tilesPerBand())
                _changed.notify_all();
        }
    } catch (...) {
        const std::lock_guard lock(_mutex);
        if (!_failure)
            _failure = std::current_exception();
        _changed.notify_all();
    }
}

// Copies the part of the `index`th decoded tile that lies in the picture into its band.
void GridBandDecoder::paste(int index, const DecodedPlanes &image) const {
    const QPoint stored = _grid.storedTile(index);
    const int band = _grid.bandOf(index);
    const QPoint at(stored.x() * _grid.tile.width(), stored.y() * _grid.tile.height());
    pasteTurned(
        {image, QRect(QPoint(), _grid.tile), at, _grid.stored, _grid.turn, _grid.bandTop(band)},
        bufferOf(band), _format);
}
