#pragma once

#include <QImage>
#include <QSize>

/// The image resampled to `size` with a Lanczos-3 filter, as premultiplied ARGB32.
/// A null image when the input is null, `size` is empty or the resampler fails.
QImage scaledLanczos(const QImage &image, QSize size);

/// `image` shrunk to fit within `box`, keeping its aspect ratio; never enlarged.
QSize fitWithin(QSize image, QSize box);
