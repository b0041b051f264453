#pragma once

#include "core/decodedimage.h"

#include <QByteArray>

/// Decodes any format Qt's image readers know (PNG, WebP, TIFF, BMP, GIF, ...) to RGB, alpha
/// dropped, with its ICC profile unless that is plain sRGB. Throws ConversionError, also when no
/// reader recognises the content.
DecodedImage decodeWithQt(const QByteArray &content);
