#pragma once

#include <QByteArray>
#include <QImage>

#include <variant>

/// 8-bit interleaved RGB: a QImage in Format_RGB888, often wrapping the decoder's own buffer.
using RgbPixels = QImage;

/// A photo decoded completely, with what the JPEG takes over from it.
struct DecodedImage {
    /// One alternative per pixel layout the encoder takes; planar YCbCr for libjpeg's raw-data
    /// input fits in beside RGB.
    std::variant<RgbPixels> pixels;
    QByteArray exif;       ///< APP1 payload ("Exif\0\0" and the TIFF data), or empty
    QByteArray iccProfile; ///< to embed in the JPEG, or empty

    QSize size() const {
        return std::visit([](const auto &layout) { return layout.size(); }, pixels);
    }
};
