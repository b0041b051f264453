#pragma once

#include <libheif/heif.h>

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

/// A turn of a stored picture by 0, 90, 180 or 270 degrees counter-clockwise, as a HEIF image's
/// rotation property gives it: where each stored sample lies in the picture once turned.
class Turn {
public:
    explicit constexpr Turn(int degrees = 0)
        : _degrees(degrees) {}

    int degrees() const { return _degrees; }
    bool sideways() const { return _degrees == 90 || _degrees == 270; }

    /// The size of a picture of `stored` size once turned.
    QSize of(QSize stored) const { return sideways() ? stored.transposed() : stored; }

    /// Where the sample at `at` of a picture of `stored` size lies once turned.
    QPoint place(QPoint at, QSize stored) const;

    /// How far apart two samples lie in the turned picture that lie side by side (across) or
    /// one above the other (down) as stored.
    QPoint stepAcross() const { return place({1, 0}, {2, 2}) - place({0, 0}, {2, 2}); }
    QPoint stepDown() const { return place({0, 1}, {2, 2}) - place({0, 0}, {2, 2}); }

    /// The samples of a picture of `stored` size that turn into `turned` (in the turned picture).
    QRect storedPart(QRect turned, QSize stored) const;

private:
    int _degrees;
};

/// The turn of an image item when libheif does nothing else to it (no mirroring, no cropping);
/// nothing otherwise, and for an angle that isn't a quarter turn.
std::optional<Turn> plainTurnOf(const heif_context *context, heif_item_id id);
