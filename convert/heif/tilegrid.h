#pragma once

#include "heif/turn.h"

#include <QPoint>
#include <QSize>

#include <optional>

struct HeifPhoto;

/// Where the stored tiles of a grid lie in the picture, which is turned as a whole. A band of the
/// picture is a row of tiles, or a column of them as stored when the picture is turned sideways;
/// the tiles are decoded band by band, from the top.
struct TileGrid {
    QSize stored; ///< the picture as stored, before the turn
    QSize tile;
    int columns; ///< of tiles, as stored
    int rows;
    Turn turn;

    QSize picture() const { return turn.of(stored); }
    int tileCount() const { return columns * rows; }
    int bandCount() const { return turn.of({columns, rows}).height(); }
    int tilesPerBand() const { return turn.of({columns, rows}).width(); }
    int fullBandHeight() const { return turn.of(tile).height(); }
    /// The tiles that the grid cuts on the right or at the bottom may turn to the top: the first
    /// band holds as many rows as they do.
    int firstBandHeight() const;
    int bandTop(int band) const;
    int bandHeight(int band) const;
    int bandOf(int index) const { return index / tilesPerBand(); }
    /// The stored column and row of the tile decoded `index`th.
    QPoint storedTile(int index) const;
};

/// The grid of `photo`'s primary image, when libheif only pastes its tiles and turns the picture,
/// and every band but the last holds whole rows of JPEG blocks; nothing otherwise.
std::optional<TileGrid> plainGridOf(const HeifPhoto &photo);
