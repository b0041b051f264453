#pragma once

#include "heif/bandpaste.h"
#include "heif/tilegrid.h"

#include <QByteArray>

#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

/// The grid's tile at `stored` (its column and row) decoded as coded (`colorspace` and `chroma`
/// undefined) or in libheif's RGB. Throws ConversionError.
DecodedPlanes decodeTileAs(HeifPhoto &photo, QPoint stored, heif_colorspace colorspace,
                           heif_chroma chroma);

/// Decodes a grid's tiles on worker threads, a band of tiles at a time into one of two bands,
/// while the encoder reads the other.
class GridBandDecoder final : public BandSource {
public:
    /// The tiles of the photo in `file` become the bands' samples as `format` says. The first
    /// tiles, of the first band, may be decoded already: the workers paste them first, converting
    /// them on every core.
    GridBandDecoder(const QByteArray &file, const TileGrid &grid, SampleFormat format,
                    std::vector<DecodedPlanes> firstTiles);
    ~GridBandDecoder() override;

    GridBandDecoder(const GridBandDecoder &) = delete;
    GridBandDecoder &operator=(const GridBandDecoder &) = delete;

    const PixelBand &nextBand() override;

private:
    void stopWorkers();
    const BandBuffer &bufferOf(int band) const { return _buffers[size_t(band) % _buffers.size()]; }
    void decodeTiles();
    void paste(int index, const DecodedPlanes &image) const;

    const QByteArray _file;
    const TileGrid _grid;
    const SampleFormat _format; ///< how every tile's samples become the bands', as the first one's
    std::array<BandBuffer, 2> _buffers;
    PixelBand _band;

    std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<DecodedPlanes> _firstTiles; ///< decoded already, each let go once pasted
    int _nextTile = 0;                      ///< tiles are taken band by band
    int _bandsTaken = 0;                    ///< how many bands the encoder has asked for
    std::vector<int> _tilesDone;            ///< per band
    std::exception_ptr _failure;            ///< the first tile that failed
    bool _stopping = false;
    std::vector<std::thread> _workers; ///< last, so that they stop before the rest goes
};
