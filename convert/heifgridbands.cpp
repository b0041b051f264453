#include "heifgridbands.h"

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
#include <thread>
#include <vector>

namespace {

constexpr int lumaBlock = YCbCrPlanes::lumaBlock;

int roundUp(int value, int multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

// Where the tiles lie in the picture. Luma and chroma sizes of a plane: chroma planes have half
// the luma's width and height, rounded up.
struct Grid {
    QSize picture;
    QSize tile;
    int columns;
    int rows;

    int tileCount() const { return columns * rows; }
    int paddedWidth() const { return roundUp(picture.width(), lumaBlock); }
    // The band of picture rows that tile row `row` covers: all of a tile's rows but in the last.
    int bandHeight(int row) const {
        return std::min(tile.height(), picture.height() - row * tile.height());
    }
};

// One band of the picture's planes, filled by pasting a row of decoded tiles into it.
class BandBuffer {
public:
    explicit BandBuffer(const Grid &grid)
        : _lumaStride(grid.paddedWidth())
        , _lumaSize(qsizetype(_lumaStride) * grid.tile.height())
        , _memory(std::make_unique_for_overwrite<uchar[]>(_lumaSize + _lumaSize / 2)) {}

    uchar *plane(size_t index) const {
        return _memory.get() + (index == 0 ? 0 : _lumaSize + (index - 1) * _lumaSize / 4);
    }
    qsizetype stride(size_t index) const { return index == 0 ? _lumaStride : _lumaStride / 2; }

private:
    int _lumaStride;
    qsizetype _lumaSize;
    std::unique_ptr<uchar[]> _memory;
};

constexpr std::array<heif_channel, 3> ycbcrChannels{heif_channel_Y, heif_channel_Cb,
                                                    heif_channel_Cr};

// Decodes the grid's tiles on worker threads, a row of tiles at a time into one of two bands,
// while the encoder reads the other.
class GridBandDecoder final : public YCbCrBandSource {
public:
    GridBandDecoder(std::shared_ptr<HeifPhoto> photo, const Grid &grid, HeifImagePtr firstTile)
        : _photo(std::move(photo))
        , _grid(grid)
        , _buffers{BandBuffer(grid), BandBuffer(grid)}
        , _tilesDone(size_t(grid.rows), 0) {
        paste(0, firstTile.get());
        _tilesDone[0] = 1;
        firstTile.reset();
        const int threads = std::min(QThread::idealThreadCount(), _grid.tileCount() - 1);
        for (int i = 0; i < threads; ++i)
            _workers.emplace_back([this] { decodeTiles(); });
    }

    ~GridBandDecoder() override {
        {
            const std::lock_guard lock(_mutex);
            _stopping = true;
        }
        _changed.notify_all();
        for (std::thread &worker : _workers)
            worker.join();
    }

    GridBandDecoder(const GridBandDecoder &) = delete;
    GridBandDecoder &operator=(const GridBandDecoder &) = delete;

    const YCbCrPlanes &nextBand() override {
        std::unique_lock lock(_mutex);
        const int row = _bandsTaken++;
        Q_ASSERT(row < _grid.rows);
        // The band before this one is free now for the row of tiles after it.
        _changed.notify_all();
        _changed.wait(lock, [&] { return _failure || _tilesDone[size_t(row)] == _grid.columns; });
        if (_failure)
            std::rethrow_exception(_failure);
        const BandBuffer &buffer = _buffers[size_t(row) % _buffers.size()];
        _band.lumaSize = QSize(_grid.picture.width(), _grid.bandHeight(row));
        for (size_t i = 0; i < ycbcrChannels.size(); ++i)
            _band.planes[i] = {buffer.plane(i), buffer.stride(i)};
        return _band;
    }

private:
    // A worker: takes the next tile while its band is free, decodes it and pastes it.
    void decodeTiles() {
        std::unique_lock lock(_mutex);
        for (;;) {
            _changed.wait(lock, [&] {
                return _stopping || _failure || _nextTile == _grid.tileCount() ||
                       _nextTile / _grid.columns <= _bandsTaken;
            });
            if (_stopping || _failure || _nextTile == _grid.tileCount())
                return;
            const int tile = _nextTile++;
            lock.unlock();
            try {
                const HeifImagePtr image = _photo->decoders.decodeTile(
                    _photo->primary.get(), tile % _grid.columns, tile / _grid.columns);
                paste(tile, image.get());
            } catch (...) {
                lock.lock();
                if (!_failure)
                    _failure = std::current_exception();
                _changed.notify_all();
                return;
            }
            lock.lock();
            if (++_tilesDone[size_t(tile / _grid.columns)] == _grid.columns)
                _changed.notify_all();
        }
    }

    // Copies the part of a decoded tile that lies in the picture into its band; the last tile of
    // a row also fills each row up to whole blocks with its last sample, which libjpeg reads.
    void paste(int tile, const heif_image *image) const {
        const int column = tile % _grid.columns;
        const int row = tile / _grid.columns;
        const BandBuffer &buffer = _buffers[size_t(row) % _buffers.size()];
        const bool lastColumn = column == _grid.columns - 1;
        for (size_t i = 0; i < ycbcrChannels.size(); ++i) {
            const int scale = i == 0 ? 1 : 2; // chroma: half the size, rounded up
            const int pictureWidth = (_grid.picture.width() + scale - 1) / scale;
            const int left = column * _grid.tile.width() / scale;
            const int width = std::min(_grid.tile.width() / scale, pictureWidth - left);
            const int height = (_grid.bandHeight(row) + scale - 1) / scale;
            const int padded = _grid.paddedWidth() / scale;
            int sourceStride = 0;
            const uint8_t *source =
                heif_image_get_plane_readonly(image, ycbcrChannels[i], &sourceStride);
            if (!source || heif_image_get_colorspace(image) != heif_colorspace_YCbCr ||
                heif_image_get_chroma_format(image) != heif_chroma_420 ||
                heif_image_get_bits_per_pixel_range(image, ycbcrChannels[i]) != 8 ||
                heif_image_get_width(image, ycbcrChannels[i]) < width ||
                heif_image_get_height(image, ycbcrChannels[i]) < height) {
                throw ConversionError(
                    u"Cannot decode the HEIF image: the tiles of its grid differ."_qs);
            }
            for (int y = 0; y < height; ++y) {
                uchar *target = buffer.plane(i) + y * buffer.stride(i);
                std::memcpy(target + left, source + qsizetype(y) * sourceStride, size_t(width));
                if (lastColumn)
                    std::fill(target + left + width, target + padded, target[left + width - 1]);
            }
        }
    }

    const std::shared_ptr<HeifPhoto> _photo;
    const Grid _grid;
    std::array<BandBuffer, 2> _buffers;
    YCbCrPlanes _band{};

    std::mutex _mutex;
    std::condition_variable _changed;
    int _nextTile = 1;           ///< tiles are taken row by row; the first is decoded already
    int _bandsTaken = 0;         ///< how many bands the encoder has asked for
    std::vector<int> _tilesDone; ///< per row of tiles
    std::exception_ptr _failure; ///< the first tile that failed
    bool _stopping = false;
    std::vector<std::thread> _workers; ///< last, so that they stop before the rest goes
};

// Whether libheif leaves the image item as it is: it has no transformation but a turn by 0
// degrees, which phones record for upright photos.
bool isUntransformed(const heif_context *context, heif_item_id id) {
    std::array<heif_property_id, 4> transformations{};
    const int count = heif_item_get_transformation_properties(context, id, transformations.data(),
                                                              int(transformations.size()));
    return count <= int(transformations.size()) &&
           std::all_of(transformations.begin(), transformations.begin() + count,
                       [&](heif_property_id property) {
                           return heif_item_get_property_type(context, id, property) ==
                                      heif_item_property_type_transform_rotation &&
                                  heif_item_get_property_transform_rotation_ccw(context, id,
                                                                                property) == 0;
                       });
}

// The grid of `photo`'s primary image, when libheif only pastes its tiles: it turns, mirrors and
// crops nothing, and every band but the last holds whole rows of blocks.
std::optional<Grid> plainGridOf(const HeifPhoto &photo) {
    const heif_item_id id = heif_image_handle_get_item_id(photo.primary.get());
    heif_image_tiling tiling{};
    if (heif_item_get_item_type(photo.context.get(), id) != heif_fourcc('g', 'r', 'i', 'd') ||
        !isUntransformed(photo.context.get(), id) ||
        heif_image_handle_get_image_tiling(photo.primary.get(), 1, &tiling).code != heif_error_Ok) {
        return std::nullopt;
    }
    const Grid grid{QSize(heif_image_handle_get_width(photo.primary.get()),
                          heif_image_handle_get_height(photo.primary.get())),
                    QSize(int(tiling.tile_width), int(tiling.tile_height)), int(tiling.num_columns),
                    int(tiling.num_rows)};
    const bool tilesCoverPicture =
        !grid.tile.isEmpty() && tiling.image_width == uint32_t(grid.picture.width()) &&
        tiling.image_height == uint32_t(grid.picture.height()) &&
        grid.columns == (grid.picture.width() + grid.tile.width() - 1) / grid.tile.width() &&
        grid.rows == (grid.picture.height() + grid.tile.height() - 1) / grid.tile.height();
    if (!tilesCoverPicture || grid.tileCount() < 2 || grid.tile.width() % 2 != 0 ||
        grid.tile.height() % lumaBlock != 0) {
        return std::nullopt;
    }
    return grid;
}

} // namespace

std::optional<YCbCrBands> decodeGridBands(const std::shared_ptr<HeifPhoto> &photo) {
    const std::optional<Grid> grid = plainGridOf(*photo);
    if (!grid)
        return std::nullopt;
    // The first tile tells how the tiles are coded; the others must be coded alike.
    HeifImagePtr firstTile = photo->decoders.decodeTile(photo->primary.get(), 0, 0);
    if (!isJpegYCbCr(firstTile.get()))
        return std::nullopt;
    return YCbCrBands{grid->picture,
                      std::make_shared<GridBandDecoder>(photo, *grid, std::move(firstTile))};
}
