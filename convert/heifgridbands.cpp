#include "heifgridbands.h"

#include "hdrtosdr.h"
#include "heifdecoding.h"
#include "photoconversion.h"

#include <QThread>

#include <libheif/heif_items.h>
#include <libheif/heif_properties.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace {

constexpr int lumaBlock = YCbCrPlanes::lumaBlock;

int roundUp(int value, int multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

// Where the stored tiles lie in the picture, which libheif turns by `turn` degrees
// counter-clockwise. A band of the picture is a row of tiles, or a column of them when the
// picture is turned sideways.
struct Grid {
    QSize stored; ///< the picture as stored, before the turn
    QSize tile;
    int columns; ///< of tiles, as stored
    int rows;
    int turn; ///< 0, 90, 180 or 270

    bool sideways() const { return turn == 90 || turn == 270; }
    QSize picture() const { return sideways() ? stored.transposed() : stored; }
    int paddedWidth() const { return roundUp(picture().width(), lumaBlock); }
    int tileCount() const { return columns * rows; }
    int bandCount() const { return sideways() ? columns : rows; }
    int tilesPerBand() const { return sideways() ? rows : columns; }
    int fullBandHeight() const { return sideways() ? tile.width() : tile.height(); }
    int bandHeight(int band) const {
        return std::min(fullBandHeight(), picture().height() - band * fullBandHeight());
    }
    int bandOf(int index) const { return index / tilesPerBand(); }

    // The stored column and row of the tile decoded `index`th: band by band, from the top.
    QPoint storedTile(int index) const {
        const int band = bandOf(index);
        const int across = index % tilesPerBand();
        switch (turn) {
        case 90:
            return {columns - 1 - band, across};
        case 180:
            return {across, rows - 1 - band};
        case 270:
            return {band, across};
        default:
            return {across, band};
        }
    }
};

// How a band's pixels lie in memory: in the planes of the photo's own YCbCr, or in libheif's
// interleaved 8-bit RGB.
struct Plane {
    heif_channel channel;
    int scale;       ///< the plane has 1/scale of the picture's width and height, rounded up
    int sampleBytes; ///< one sample of the plane: a Y, Cb or Cr value, or an RGB pixel
};
using Layout = std::span<const Plane>;
constexpr std::array<Plane, 3> ycbcrLayout{
    {{heif_channel_Y, 1, 1}, {heif_channel_Cb, 2, 1}, {heif_channel_Cr, 2, 1}}};
constexpr std::array<Plane, 1> rgbLayout{{{heif_channel_interleaved, 1, 3}}};

// One band of the picture, filled by pasting a row of decoded tiles into it. Its planes' rows
// reach to whole blocks.
class BandBuffer {
public:
    BandBuffer(const Grid &grid, Layout layout) {
        qsizetype size = 0;
        for (const Plane &plane : layout) {
            const qsizetype stride =
                qsizetype(grid.paddedWidth() / plane.scale) * plane.sampleBytes;
            _planes.push_back({size, stride});
            size += stride * (grid.fullBandHeight() / plane.scale);
        }
        _memory = std::make_unique_for_overwrite<uchar[]>(size_t(size));
    }

    uchar *plane(size_t index) const { return _memory.get() + _planes[index].offset; }
    qsizetype stride(size_t index) const { return _planes[index].stride; }

private:
    struct Placement {
        qsizetype offset;
        qsizetype stride; ///< in bytes
    };
    std::vector<Placement> _planes;
    std::unique_ptr<uchar[]> _memory;
};

// Copies `count` pixels of `bytes` bytes each, each `step` pixels after the one before there.
void copyPixels(const uint8_t *from, uchar *to, int count, qsizetype step, int bytes) {
    if (step == 1) {
        std::memcpy(to, from, size_t(count) * size_t(bytes));
        return;
    }
    for (int i = 0; i < count; ++i)
        std::memcpy(to + i * step * bytes, from + qsizetype(i) * bytes, size_t(bytes));
}

// Decodes the grid's tiles on worker threads, a band of tiles at a time into one of two bands,
// while the encoder reads the other.
class GridBandDecoder final : public BandSource {
public:
    // `ycbcr` tells how the tiles' own planes become the JPEG's; No: they are decoded to RGB,
    // through `hdr` when it is given. The first tile may be decoded already.
    GridBandDecoder(const QByteArray &file, const Grid &grid, JpegYCbCr ycbcr,
                    HeifImagePtr firstTile, std::shared_ptr<const HdrToSdr> hdr)
        : _file(file)
        , _grid(grid)
        , _ycbcr(ycbcr)
        , _hdr(std::move(hdr))
        , _layout(ycbcr == JpegYCbCr::No ? Layout(rgbLayout) : Layout(ycbcrLayout))
        , _buffers{BandBuffer(grid, _layout), BandBuffer(grid, _layout)}
        , _tilesDone(size_t(grid.bandCount()), 0) {
        if (firstTile) {
            paste(0, firstTile.get());
            _tilesDone[0] = 1;
            _nextTile = 1;
            firstTile.reset();
        }
        const int threads = std::min(QThread::idealThreadCount(), _grid.tileCount() - _nextTile);
        try {
            for (int i = 0; i < threads; ++i)
                _workers.emplace_back([this] { decodeTiles(); });
        } catch (...) {
            stopWorkers(); // a thread that isn't joined ends the program
            throw;
        }
    }

    ~GridBandDecoder() override { stopWorkers(); }

    GridBandDecoder(const GridBandDecoder &) = delete;
    GridBandDecoder &operator=(const GridBandDecoder &) = delete;

    const PixelBand &nextBand() override {
        std::unique_lock lock(_mutex);
        const int band = _bandsTaken++;
        Q_ASSERT(band < _grid.bandCount());
        // The band before this one is free now for the tiles after it.
        _changed.notify_all();
        _changed.wait(lock,
                      [&] { return _failure || _tilesDone[size_t(band)] == _grid.tilesPerBand(); });
        if (_failure)
            std::rethrow_exception(_failure);
        const BandBuffer &buffer = bufferOf(band);
        const QSize size(_grid.picture().width(), _grid.bandHeight(band));
        if (_ycbcr == JpegYCbCr::No) {
            _band = RgbPixels(buffer.plane(0), size.width(), size.height(), buffer.stride(0),
                              QImage::Format_RGB888);
            return _band;
        }
        YCbCrPlanes planes{size, {}, {}};
        for (size_t i = 0; i < planes.planes.size(); ++i) {
            planes.planes[i] = {buffer.plane(i), buffer.stride(i)};
            const int scale = ycbcrLayout[i].scale;
            fillRowsToBlocks(buffer.plane(i), buffer.stride(i), (size.width() + scale - 1) / scale,
                             (size.height() + scale - 1) / scale, i == 0);
        }
        _band = planes;
        return _band;
    }

private:
    void stopWorkers() {
        {
            const std::lock_guard lock(_mutex);
            _stopping = true;
        }
        _changed.notify_all();
        for (std::thread &worker : _workers)
            worker.join();
    }

    const BandBuffer &bufferOf(int band) const { return _buffers[size_t(band) % _buffers.size()]; }

    // A worker: takes the next tile while its band is free, decodes it and pastes it. Each
    // worker reads the file for itself: libheif keeps the message of an image's last failure
    // in the image, which threads decoding tiles of the same image at once would overwrite.
    void decodeTiles() {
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
                const QPoint stored = _grid.storedTile(tile);
                paste(tile, decodeTile(own, stored).get());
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

    HeifImagePtr decodeTile(HeifPhoto &photo, QPoint stored) const {
        if (_hdr) {
            const HeifImagePtr deep =
                photo.decoders.decodeTile(photo.primary.get(), stored.x(), stored.y(),
                                          _hdr->decodingColorspace(), _hdr->decodingChroma());
            return _hdr->convert(deep.get());
        }
        return _ycbcr == JpegYCbCr::No
                   ? photo.decoders.decodeTile(photo.primary.get(), stored.x(), stored.y(),
                                               heif_colorspace_RGB, heif_chroma_interleaved_RGB)
                   : photo.decoders.decodeTile(photo.primary.get(), stored.x(), stored.y(),
                                               heif_colorspace_undefined, heif_chroma_undefined);
    }

    // Whether a decoded tile has the layout the bands are in.
    bool isLaidOutAsBands(const heif_image *image) const {
        return _ycbcr == JpegYCbCr::No
                   ? heif_image_get_colorspace(image) == heif_colorspace_RGB &&
                         heif_image_get_chroma_format(image) == heif_chroma_interleaved_RGB
                   : heif_image_get_colorspace(image) == heif_colorspace_YCbCr &&
                         heif_image_get_chroma_format(image) == heif_chroma_420;
    }

    // Copies the part of the `index`th decoded tile that lies in the picture into its band,
    // turned as the picture is.
    void paste(int index, const heif_image *image) const {
        const QPoint stored = _grid.storedTile(index);
        const int band = _grid.bandOf(index);
        const BandBuffer &buffer = bufferOf(band);
        for (size_t i = 0; i < _layout.size(); ++i) {
            const Plane &plane = _layout[i];
            const int scale = plane.scale;
            const int planeWidth = (_grid.stored.width() + scale - 1) / scale;
            const int planeHeight = (_grid.stored.height() + scale - 1) / scale;
            const int left = stored.x() * _grid.tile.width() / scale;
            const int top = stored.y() * _grid.tile.height() / scale;
            const int width = std::min(_grid.tile.width() / scale, planeWidth - left);
            const int height = std::min(_grid.tile.height() / scale, planeHeight - top);
            const int bandTop = band * _grid.fullBandHeight() / scale;
            int sourceStride = 0;
            const uint8_t *source =
                heif_image_get_plane_readonly(image, plane.channel, &sourceStride);
            if (!source || !isLaidOutAsBands(image) ||
                heif_image_get_bits_per_pixel_range(image, plane.channel) != 8 ||
                heif_image_get_width(image, plane.channel) < width ||
                heif_image_get_height(image, plane.channel) < height) {
                throw ConversionError(
                    u"Cannot decode the HEIF image: the tiles of its grid differ."_qs);
            }
            // Where the tile's first sample goes in the band, and how far the next one in its row
            // and in its column lie from it there, in samples.
            const qsizetype stride = buffer.stride(i) / plane.sampleBytes;
            qsizetype origin = 0, nextInRow = 0, nextInColumn = 0;
            switch (_grid.turn) {
            case 90:
                origin = (planeWidth - 1 - left - bandTop) * stride + top;
                nextInRow = -stride;
                nextInColumn = 1;
                break;
            case 180:
                origin = (planeHeight - 1 - top - bandTop) * stride + planeWidth - 1 - left;
                nextInRow = -1;
                nextInColumn = -stride;
                break;
            case 270:
                origin = (left - bandTop) * stride + planeHeight - 1 - top;
                nextInRow = stride;
                nextInColumn = -1;
                break;
            default:
                origin = (top - bandTop) * stride + left;
                nextInRow = 1;
                nextInColumn = stride;
            }
            for (int y = 0; y < height; ++y) {
                const uint8_t *from = source + qsizetype(y) * sourceStride;
                uchar *to = buffer.plane(i) + (origin + y * nextInColumn) * plane.sampleBytes;
                if (_ycbcr == JpegYCbCr::StretchedToFullRange)
                    stretchToFullRange(from, to, width, nextInRow, i == 0);
                else
                    copyPixels(from, to, width, nextInRow, plane.sampleBytes);
            }
        }
    }

    const QByteArray _file;
    const Grid _grid;
    const JpegYCbCr _ycbcr; ///< how every tile's planes become the JPEG's, as the first one's do
    const std::shared_ptr<const HdrToSdr> _hdr;
    const Layout _layout;
    std::array<BandBuffer, 2> _buffers;
    PixelBand _band;

    std::mutex _mutex;
    std::condition_variable _changed;
    int _nextTile = 0;           ///< tiles are taken band by band
    int _bandsTaken = 0;         ///< how many bands the encoder has asked for
    std::vector<int> _tilesDone; ///< per band
    std::exception_ptr _failure; ///< the first tile that failed
    bool _stopping = false;
    std::vector<std::thread> _workers; ///< last, so that they stop before the rest goes
};

// The turn of an image item when libheif does nothing else to it (no mirroring, no cropping),
// in degrees counter-clockwise; nothing otherwise.
std::optional<int> plainTurnOf(const heif_context *context, heif_item_id id) {
    std::array<heif_property_id, 2> transformations{};
    const int count = heif_item_get_transformation_properties(context, id, transformations.data(),
                                                              int(transformations.size()));
    if (count == 0)
        return 0;
    if (count > 1 || heif_item_get_property_type(context, id, transformations[0]) !=
                         heif_item_property_type_transform_rotation) {
        return std::nullopt;
    }
    return heif_item_get_property_transform_rotation_ccw(context, id, transformations[0]);
}

// The grid of `photo`'s primary image, when libheif only pastes its tiles and turns the picture:
// each band of the turned picture is one row or column of tiles, and every band but the last
// holds whole rows of blocks.
std::optional<Grid> plainGridOf(const HeifPhoto &photo) {
    const heif_item_id id = heif_image_handle_get_item_id(photo.primary.get());
    const std::optional<int> turn = plainTurnOf(photo.context.get(), id);
    heif_image_tiling tiling{};
    if (heif_item_get_item_type(photo.context.get(), id) != heif_fourcc('g', 'r', 'i', 'd') ||
        !turn ||
        heif_image_handle_get_image_tiling(photo.primary.get(), 0, &tiling).code != heif_error_Ok) {
        return std::nullopt;
    }
    const Grid grid{QSize(int(tiling.image_width), int(tiling.image_height)),
                    QSize(int(tiling.tile_width), int(tiling.tile_height)), int(tiling.num_columns),
                    int(tiling.num_rows), *turn};
    const QSize picture(heif_image_handle_get_width(photo.primary.get()),
                        heif_image_handle_get_height(photo.primary.get()));
    if (grid.tile.isEmpty() || grid.stored.isEmpty() || grid.picture() != picture ||
        grid.columns != (grid.stored.width() + grid.tile.width() - 1) / grid.tile.width() ||
        grid.rows != (grid.stored.height() + grid.tile.height() - 1) / grid.tile.height() ||
        grid.tileCount() < 2 || grid.tile.width() % 2 != 0 || grid.tile.height() % 2 != 0 ||
        grid.fullBandHeight() % lumaBlock != 0) {
        return std::nullopt;
    }
    // The chroma of an odd size turns unevenly (libheif makes it 4:4:4 then), and a band must not
    // start inside a tile: the tiles that turning brings to the top must be whole.
    const bool alignedBands = (grid.turn != 90 || grid.stored.width() % grid.tile.width() == 0) &&
                              (grid.turn != 180 || grid.stored.height() % grid.tile.height() == 0);
    const bool evenSize = grid.stored.width() % 2 == 0 && grid.stored.height() % 2 == 0;
    if ((grid.turn != 0 && !evenSize) || !alignedBands ||
        (grid.turn != 0 && grid.turn != 90 && grid.turn != 180 && grid.turn != 270)) {
        return std::nullopt;
    }
    // Every tile must be an HEVC image of the file (libheif 1.19 crashes on a missing one), which
    // libheif pastes as it is: it would turn, mirror or crop it as its own properties say.
    for (int row = 0; row < grid.rows; ++row) {
        for (int column = 0; column < grid.columns; ++column) {
            heif_item_id tile = 0;
            if (heif_image_handle_get_grid_image_tile_id(photo.primary.get(), 0, uint32_t(column),
                                                         uint32_t(row), &tile)
                        .code != heif_error_Ok ||
                heif_item_get_item_type(photo.context.get(), tile) !=
                    heif_fourcc('h', 'v', 'c', '1') ||
                plainTurnOf(photo.context.get(), tile) != 0) {
                return std::nullopt;
            }
        }
    }
    return grid;
}

} // namespace

std::optional<PixelBands> decodeGridBands(HeifPhoto &photo, bool mayBeYCbCr,
                                          std::shared_ptr<const HdrToSdr> hdr) {
    const std::optional<Grid> grid = plainGridOf(photo);
    if (!grid)
        return std::nullopt;
    // The first tile tells how the tiles are coded; the others must be coded alike.
    const QPoint first = grid->storedTile(0);
    HeifImagePtr firstTile;
    JpegYCbCr ycbcr = JpegYCbCr::No;
    if (mayBeYCbCr) {
        firstTile = photo.decoders.decodeTile(photo.primary.get(), first.x(), first.y(),
                                              heif_colorspace_undefined, heif_chroma_undefined);
        ycbcr = jpegYCbCrOf(firstTile.get());
        if (ycbcr == JpegYCbCr::No)
            firstTile.reset(); // the workers decode it again, to RGB
    }
    return PixelBands{grid->picture(), ycbcr != JpegYCbCr::No,
                      std::make_shared<GridBandDecoder>(photo.content, *grid, ycbcr,
                                                        std::move(firstTile), std::move(hdr))};
}
