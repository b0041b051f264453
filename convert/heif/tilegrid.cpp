#include "heif/tilegrid.h"

#include "core/decodedimage.h"
#include "heif/heifdecoding.h"
#include "heif/itemtypes.h"

#include <libheif/heif_items.h>

#include <QRect>

#include <algorithm>

int TileGrid::firstBandHeight() const {
    const QPoint first = storedTile(0);
    const QRect cut = QRect(QPoint(first.x() * tile.width(), first.y() * tile.height()), tile)
                          .intersected(QRect(QPoint(), stored));
    return turn.of(cut.size()).height();
}

int TileGrid::bandTop(int band) const {
    return band == 0 ? 0 : firstBandHeight() + (band - 1) * fullBandHeight();
}

int TileGrid::bandHeight(int band) const {
    return std::min(band == 0 ? firstBandHeight() : fullBandHeight(),
                    picture().height() - bandTop(band));
}

QPoint TileGrid::storedTile(int index) const {
    const QPoint inPicture(index % tilesPerBand(), bandOf(index));
    return turn.storedPart(QRect(inPicture, QSize(1, 1)), {columns, rows}).topLeft();
}

std::optional<TileGrid> plainGridOf(const HeifPhoto &photo) {
    constexpr int lumaBlock = YCbCrPlanes::lumaBlock;
    const heif_item_id id = heif_image_handle_get_item_id(photo.primary.get());
    const std::optional<Turn> turn = plainTurnOf(photo.context.get(), id);
    heif_image_tiling tiling{};
    if (heif_item_get_item_type(photo.context.get(), id) != gridItemType || !turn ||
        heif_image_handle_get_image_tiling(photo.primary.get(), 0, &tiling).code != heif_error_Ok) {
        return std::nullopt;
    }
    const TileGrid grid{QSize(int(tiling.image_width), int(tiling.image_height)),
                        QSize(int(tiling.tile_width), int(tiling.tile_height)),
                        int(tiling.num_columns), int(tiling.num_rows), *turn};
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
    if ((grid.turn.degrees() != 0 && !evenSize) || !alignedBands)
        return std::nullopt;
    // Every tile must be an HEVC image of the file (libheif 1.19 crashes on a missing one), which
    // libheif pastes as it is: it would turn, mirror or crop it as its own properties say.
    for (int row = 0; row < grid.rows; ++row) {
        for (int column = 0; column < grid.columns; ++column) {
            heif_item_id tile = 0;
            if (heif_image_handle_get_grid_image_tile_id(photo.primary.get(), 0, uint32_t(column),
                                                         uint32_t(row), &tile)
                        .code != heif_error_Ok ||
                heif_item_get_item_type(photo.context.get(), tile) != hevcItemType) {
                return std::nullopt;
            }
            const std::optional<Turn> tileTurn = plainTurnOf(photo.context.get(), tile);
            if (!tileTurn || tileTurn->degrees() != 0)
                return std::nullopt;
        }
    }
    return grid;
}
