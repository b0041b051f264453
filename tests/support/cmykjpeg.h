#pragma once

#include <QByteArray>
#include <QSize>

/// How a JPEG stores its four inks.
enum class CmykJpeg {
    Plain,         ///< CMYK as inks (0: none), without Adobe's marker
    AdobeInverted, ///< CMYK inverted (255: none), with Adobe's APP14 marker, as Photoshop writes
    AdobeYcckInverted, ///< the same coded as YCCK (the marker's transform flag 2)
};

/// The test pattern (testpattern.h) at `size` as a JPEG in inks, written by libjpeg-turbo:
/// converted back to RGB the naive way (R = (1 - C) × (1 - K), ...), it is the pattern again.
QByteArray makeCmykJpeg(QSize size, CmykJpeg kind);
