#include "heifgridbands.h"

#include "hdrtosdr.h"
#include "heifdecoding.h"
#include "photoconversion.h"
#include "ycbcrtojpeg.h"

#include <QThread>

#include <libheif/heif_items.h>
#include <libheif/heif_properties.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int lumaBlock = YCbCrPlanes::lumaBlock;

int divideUp(int value, int divisor) {
    return (value + divisor - 1) / divisor;
}

bool isSideways(int turn) {
    return turn == 90 || turn == 270;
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

    bool sideways() const { return isSideways(turn); }
    QSize picture() const { return sideways() ? stored.transposed() : stored; }
    int tileCount() const { return columns * rows; }
    int bandCount() const { return sideways() ? columns : rows; }
    int tilesPerBand() const { return sideways() ? rows : columns; }
    int fullBandHeight() const { return sideways() ? tile.width() : tile.height(); }
    // Turning brings the tiles that the grid cuts on the right (90) or at the bottom (180) to
    // the top: the first band holds as many rows as they do.
    int firstBandHeight() const {
        const int cut = turn == 90    ? stored.width() % tile.width()
                        : turn == 180 ? stored.height() % tile.height()
                                      : 0;
        return cut != 0 ? cut : fullBandHeight();
    }
    int bandTop(int band) const {
        return band == 0 ? 0 : firstBandHeight() + (band - 1) * fullBandHeight();
    }
    int bandHeight(int band) const {
        return std::min(band == 0 ? firstBandHeight() : fullBandHeight(),
                        picture().height() - bandTop(band));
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

// One plane of the decoded images and of the bands.
struct Plane {
    QSize scale;     ///< as stored: picture samples per plane sample, across and down
    int sampleBytes; ///< one sample of the band: a Y, Cb or Cr value, or an RGB pixel
};

// How decoded images' samples become the bands': 8-bit YCbCr as it is or stretched to full range,
// deeper YCbCr converted, HDR pixels turned into SDR RGB, or libheif's interleaved 8-bit RGB.
struct SampleFormat {
    JpegYCbCr bytes = JpegYCbCr::No; ///< how 8-bit YCbCr is taken; No: RGB or deep
    std::optional<YCbCrToJpeg> deep;
    std::shared_ptr<const HdrToSdr> hdr;
    std::vector<Plane> planes;
    // The decoded images' layout, the first one's, which all must share.
    heif_colorspace colorspace = heif_colorspace_RGB;
    heif_chroma chroma = heif_chroma_interleaved_RGB;
    int bits = 8;

    static SampleFormat rgb() { return {JpegYCbCr::No, {}, {}, {{{1, 1}, 3}}}; }

    // The format of YCbCr images like `image`; nothing when they need RGB.
    static std::optional<SampleFormat> ycbcrOf(const DecodedPlanes &image) {
        SampleFormat format{jpegYCbCrOf(image), YCbCrToJpeg::of(image), {}, {}};
        if (format.bytes == JpegYCbCr::No && !format.deep)
            return std::nullopt;
        format.planes = {{{1, 1}, 1}, {{2, 2}, 1}, {{2, 2}, 1}};
        format.takeLayoutOf(image);
        return format;
    }

    // The format of HDR images like `image`, turned into SDR RGB by `hdr`; nothing when it
    // doesn't read them.
    static std::optional<SampleFormat> hdrOf(const DecodedPlanes &image,
                                             std::shared_ptr<const HdrToSdr> hdr) {
        if (!HdrToSdr::reads(image))
            return std::nullopt;
        SampleFormat format{JpegYCbCr::No, {}, std::move(hdr), {{{1, 1}, 3}}};
        format.takeLayoutOf(image);
        return format;
    }

    bool ycbcr() const { return planes.size() == 3; }
    // The scale of the decoded image's plane `index`, which the deep chroma may not share with
    // the band's.
    QSize sourceScale(size_t index) const {
        return deep && index > 0 ? deep->chromaScale() : planes[index].scale;
    }
    // What the decoded images are asked for: as coded (undefined), or libheif's RGB.
    heif_colorspace decodingColorspace() const {
        return colorspace == heif_colorspace_RGB ? colorspace : heif_colorspace_undefined;
    }
    heif_chroma decodingChroma() const {
        return colorspace == heif_colorspace_RGB ? chroma : heif_chroma_undefined;
    }

private:
    void takeLayoutOf(const DecodedPlanes &image) {
        colorspace = image.colorspace;
        chroma = image.chroma;
        bits = image.bits;
    }
};

// One band of the picture, filled by pasting a row of decoded tiles into it. Its planes' rows
// reach to whole blocks.
class BandBuffer {
public:
    BandBuffer(int pictureWidth, int bandHeight, const SampleFormat &format) {
        qsizetype size = 0;
        for (const Plane &plane : format.planes) {
            const QSize scale = plane.scale; // the same turned
            const qsizetype stride =
                qsizetype(widthInBlocks(pictureWidth, true) / scale.width()) * plane.sampleBytes;
            _planes.push_back({size, stride});
            size += stride * (bandHeight / scale.height());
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

// A decoded image's samples that go into a band: `part` of the image (in luma samples, its corners
// on whole chroma samples) lies at `at` in the stored picture of `stored` samples, which is turned
// by `turn` degrees counter-clockwise; the band starts at the picture's row `bandTop`.
struct Paste {
    const DecodedPlanes &image;
    QRect part;
    QPoint at;
    QSize stored;
    int turn;
    int bandTop;
};

const uint16_t *deepRow(const uint8_t *plane, qsizetype stride, int row, int first) {
    return reinterpret_cast<const uint16_t *>(plane + qsizetype(row) * stride) + first;
}

// Copies the samples of `paste` into `band`, turned as the picture is, converted as `format` says.
void pasteTurned(const Paste &paste, const BandBuffer &band, const SampleFormat &format) {
    const DecodedPlanes &image = paste.image;
    const auto differs = [] {
        return ConversionError(u"Cannot decode the HEIF image: the tiles of its grid differ."_qs);
    };
    if (image.colorspace != format.colorspace || image.chroma != format.chroma ||
        image.bits != format.bits) {
        throw differs();
    }
    std::array<const uint8_t *, 3> sources{};
    std::array<qsizetype, 3> sourceStrides{};
    std::array<QSize, 3> sourceSizes{};
    for (size_t i = 0; i < format.planes.size(); ++i) {
        const QSize scale = format.sourceScale(i);
        sources[i] = image.planes[i].bits;
        sourceStrides[i] = image.planes[i].stride;
        sourceSizes[i] = image.planes[i].size;
        if (!sources[i] ||
            sourceSizes[i].width() < divideUp(paste.part.right() + 1, scale.width()) ||
            sourceSizes[i].height() < divideUp(paste.part.bottom() + 1, scale.height())) {
            throw differs();
        }
    }
    for (size_t i = 0; i < format.planes.size(); ++i) {
        const Plane &plane = format.planes[i];
        // Deep chroma is converted in pairs, Cr with Cb.
        if (format.deep && i == 2)
            continue;
        const QSize scale = plane.scale;
        const int planeWidth = divideUp(paste.stored.width(), scale.width());
        const int planeHeight = divideUp(paste.stored.height(), scale.height());
        const int left = paste.at.x() / scale.width();
        const int top = paste.at.y() / scale.height();
        const int width = std::min(divideUp(paste.part.width(), scale.width()), planeWidth - left);
        const int height =
            std::min(divideUp(paste.part.height(), scale.height()), planeHeight - top);
        const int first = paste.part.x() / scale.width();
        const int firstRow = paste.part.y() / scale.height();
        const int bandTop = paste.bandTop / scale.height(); // the same turned
        // Where the part's first sample goes in the band, and how far the next one in its row and
        // in its column lie from it there, in samples.
        const qsizetype stride = band.stride(i) / plane.sampleBytes;
        qsizetype origin = 0, nextInRow = 0, nextInColumn = 0;
        switch (paste.turn) {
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
        if (format.hdr) {
            format.hdr->convertPart(image, QRect(first, firstRow, width, height),
                                    band.plane(i) + origin * plane.sampleBytes, nextInRow,
                                    nextInColumn * plane.sampleBytes);
            continue;
        }
        for (int y = 0; y < height; ++y) {
            const qsizetype at = (origin + y * nextInColumn) * plane.sampleBytes;
            uchar *to = band.plane(i) + at;
            if (format.deep && i == 0) {
                const QSize chroma = format.sourceScale(1);
                const int chromaRow = (firstRow + y) / chroma.height();
                const int chromaFirst = first / chroma.width();
                format.deep->lumaRow(deepRow(sources[0], sourceStrides[0], firstRow + y, first),
                                     deepRow(sources[1], sourceStrides[1], chromaRow, chromaFirst),
                                     deepRow(sources[2], sourceStrides[2], chromaRow, chromaFirst),
                                     width, to, nextInRow);
            } else if (format.deep) {
                // The image's chroma rows and columns that this row of the band's covers.
                const QSize chroma = format.sourceScale(1);
                const int row0 = 2 * (firstRow + y) / chroma.height();
                const int row1 = std::min((2 * (firstRow + y) + 1) / chroma.height(),
                                          sourceSizes[1].height() - 1);
                const int from = 2 * first / chroma.width();
                format.deep->chromaRow(deepRow(sources[1], sourceStrides[1], row0, from),
                                       deepRow(sources[2], sourceStrides[2], row0, from),
                                       deepRow(sources[1], sourceStrides[1], row1, from),
                                       deepRow(sources[2], sourceStrides[2], row1, from), width,
                                       sourceSizes[1].width() - from, to, band.plane(2) + at,
                                       nextInRow);
            } else {
                const uint8_t *from = sources[i] + qsizetype(firstRow + y) * sourceStrides[i] +
                                      qsizetype(first) * plane.sampleBytes;
                if (format.bytes == JpegYCbCr::StretchedToFullRange)
                    stretchToFullRange(from, to, width, nextInRow, i == 0);
                else
                    copyPixels(from, to, width, nextInRow, plane.sampleBytes);
            }
        }
    }
}

// The band of `size` in `buffer` as the encoder takes it, its rows filled up to whole blocks.
PixelBand bandOf(const BandBuffer &buffer, QSize size, const SampleFormat &format) {
    if (!format.ycbcr())
        return RgbPixels(buffer.plane(0), size.width(), size.height(), buffer.stride(0),
                         QImage::Format_RGB888);
    YCbCrPlanes planes{size, {}, {}};
    for (size_t i = 0; i < planes.planes.size(); ++i) {
        const QSize scale = format.planes[i].scale;
        planes.planes[i] = {buffer.plane(i), buffer.stride(i)};
        fillRowsToBlocks(buffer.plane(i), buffer.stride(i), divideUp(size.width(), scale.width()),
                         divideUp(size.height(), scale.height()), i == 0);
    }
    return planes;
}

// The tile at `stored` (its column and row) decoded as coded (`colorspace` and `chroma`
// undefined) or in libheif's RGB.
DecodedPlanes decodeTileAs(HeifPhoto &photo, QPoint stored, heif_colorspace colorspace,
                           heif_chroma chroma) {
    if (colorspace == heif_colorspace_undefined)
        return photo.decoders.decodeTileAsCoded(photo.primary.get(), stored.x(), stored.y());
    return DecodedPlanes::owning(
        photo.decoders.decodeTile(photo.primary.get(), stored.x(), stored.y(), colorspace, chroma));
}

// Decodes the grid's tiles on worker threads, a band of tiles at a time into one of two bands,
// while the encoder reads the other.
class GridBandDecoder final : public BandSource {
public:
    // The tiles' samples become the bands' as `format` says. The first tiles, of the first band,
    // may be decoded already: the workers paste them first, converting them on every core.
    GridBandDecoder(const QByteArray &file, const Grid &grid, SampleFormat format,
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
        _band =
            bandOf(bufferOf(band), QSize(_grid.picture().width(), _grid.bandHeight(band)), _format);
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

    // A worker: takes the next tile while its band is free, decodes it (unless it is one of the
    // first tiles) and pastes it. Each worker reads the file for itself: libheif keeps the
    // message of an image's last failure in the image, which threads decoding tiles of the same
    // image at once would overwrite.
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
                paste(tile,
                      tile < int(_firstTiles.size())
                          ? std::exchange(_firstTiles[size_t(tile)], {})
                          : decodeTileAs(own, _grid.storedTile(tile), _format.decodingColorspace(),
                                         _format.decodingChroma()));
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
    void paste(int index, const DecodedPlanes &image) const {
        const QPoint stored = _grid.storedTile(index);
        const int band = _grid.bandOf(index);
        const QPoint at(stored.x() * _grid.tile.width(), stored.y() * _grid.tile.height());
        pasteTurned(
            {image, QRect(QPoint(), _grid.tile), at, _grid.stored, _grid.turn, _grid.bandTop(band)},
            bufferOf(band), _format);
    }

    const QByteArray _file;
    const Grid _grid;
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

// Converts a decoded image (a whole picture as stored) band by band, each on a thread of its own
// while the encoder reads the band before, so that the conversion costs the encoder no time.
class ImageBandConverter final : public BandSource {
public:
    static constexpr int bandHeight = 8 * lumaBlock;

    ImageBandConverter(DecodedPlanes image, int turn, SampleFormat format)
        : _image(std::move(image))
        , _stored(_image.size())
        , _turn(turn)
        , _format(std::move(format))
        , _buffers{BandBuffer(picture().width(), bandHeight, _format),
                   BandBuffer(picture().width(), bandHeight, _format)}
        , _next(convertAhead(0)) {}

    QSize picture() const { return isSideways(_turn) ? _stored.transposed() : _stored; }

    const PixelBand &nextBand() override {
        const int band = _bandsTaken++;
        Q_ASSERT(band * bandHeight < picture().height());
        _band = _next.get();
        if ((band + 1) * bandHeight < picture().height())
            _next = convertAhead(band + 1);
        return _band;
    }

private:
    std::future<PixelBand> convertAhead(int band) const {
        return std::async(std::launch::async, [this, band] { return convert(band); });
    }

    // Converts the `band`th band into one buffer, while the encoder reads the other.
    PixelBand convert(int band) const {
        const int top = band * bandHeight;
        const QSize size(picture().width(), std::min(bandHeight, picture().height() - top));
        // The band's rows of the picture, as stored: rows or columns, counted from either end.
        QRect part;
        switch (_turn) {
        case 90:
            part = QRect(_stored.width() - top - size.height(), 0, size.height(), _stored.height());
            break;
        case 180:
            part = QRect(0, _stored.height() - top - size.height(), _stored.width(), size.height());
            break;
        case 270:
            part = QRect(top, 0, size.height(), _stored.height());
            break;
        default:
            part = QRect(0, top, _stored.width(), size.height());
        }
        const BandBuffer &buffer = _buffers[size_t(band) % _buffers.size()];
        pasteTurned({_image, part, part.topLeft(), _stored, _turn, top}, buffer, _format);
        return bandOf(buffer, size, _format);
    }

    DecodedPlanes _image;
    QSize _stored;
    int _turn;
    SampleFormat _format;
    std::array<BandBuffer, 2> _buffers;
    int _bandsTaken = 0;
    PixelBand _band;
    std::future<PixelBand> _next; ///< last: its thread ends before the rest goes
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
    // The chroma of an odd size turns unevenly (libheif makes it 4:4:4 then), and a first band
    // of cut tiles must hold whole rows of blocks too.
    const bool alignedBands = grid.bandCount() == 1 || grid.firstBandHeight() % lumaBlock == 0;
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
    // The first tile tells how the tiles are coded; the others must be coded alike. The tiles
    // beside it are decoded meanwhile, on the other cores, each reading the file for itself.
    std::vector<DecodedPlanes> firstTiles;
    std::optional<SampleFormat> format;
    if (mayBeYCbCr || hdr) {
        // HDR tiles as libheif's deep RGB where they can't be converted as coded.
        const heif_colorspace colorspace =
            hdr ? hdr->decodingColorspace() : heif_colorspace_undefined;
        const heif_chroma chroma = hdr ? hdr->decodingChroma() : heif_chroma_undefined;
        const auto decodeAsCoded = [&](HeifPhoto &from, int index) {
            return decodeTileAs(from, grid->storedTile(index), colorspace, chroma);
        };
        std::vector<std::future<DecodedPlanes>> beside;
        const int count = std::min(QThread::idealThreadCount(), grid->tilesPerBand());
        for (int index = 1; index < count; ++index) {
            beside.push_back(std::async(std::launch::async, [&, index] {
                HeifPhoto own(photo.content);
                return decodeAsCoded(own, index);
            }));
        }
        firstTiles.push_back(decodeAsCoded(photo, 0));
        for (std::future<DecodedPlanes> &tile : beside)
            firstTiles.push_back(tile.get());
        format = hdr ? SampleFormat::hdrOf(firstTiles.front(), hdr)
                     : SampleFormat::ycbcrOf(firstTiles.front());
        if (!format)
            firstTiles.clear(); // the workers decode them again, to RGB
    }
    // HDR pixels in a layout of their own: decoding the photo whole tells what is wrong.
    if (!format && hdr)
        return std::nullopt;
    if (!format)
        format = SampleFormat::rgb();
    const bool ycbcr = format->ycbcr();
    return PixelBands{grid->picture(), ycbcr,
                      std::make_shared<GridBandDecoder>(photo.content, *grid, std::move(*format),
                                                        std::move(firstTiles))};
}

std::optional<PixelBands> decodeImageBands(HeifPhoto &photo, std::shared_ptr<const HdrToSdr> hdr) {
    const heif_image_handle *primary = photo.primary.get();
    const std::optional<int> turn =
        plainTurnOf(photo.context.get(), heif_image_handle_get_item_id(primary));
    // Subsampled chroma of an odd size turns unevenly: libheif turns such pictures itself.
    const bool evenSize = heif_image_handle_get_width(primary) % 2 == 0 &&
                          heif_image_handle_get_height(primary) % 2 == 0;
    const bool turnHere = turn && (*turn == 0 || evenSize);
    DecodedPlanes image =
        // On every core: the slice threads of ffmpeg's decoder decoded a camera's 24 MP 4:4:4
        // photo in 0.48 s rather than 0.70-1.15 s on one of two cores.
        turnHere ? photo.decoders.decodeStored(primary, QThread::idealThreadCount())
                 : DecodedPlanes::owning(photo.decoders.decode(primary, heif_colorspace_undefined,
                                                               heif_chroma_undefined));
    std::optional<SampleFormat> format =
        hdr ? SampleFormat::hdrOf(image, std::move(hdr)) : SampleFormat::ycbcrOf(image);
    if (!format)
        return std::nullopt;
    const bool ycbcr = format->ycbcr();
    auto converter = std::make_shared<ImageBandConverter>(std::move(image), turnHere ? *turn : 0,
                                                          std::move(*format));
    return PixelBands{converter->picture(), ycbcr, converter, true};
}
