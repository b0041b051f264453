#pragma once

#include <QString>

/// The pixel count that the photo file at `path` declares in its header, read without decoding
/// it (for a HEIF file, from its structure; for other formats, as Qt's readers tell it), or 0
/// when the file isn't a regular file or its size can't be read that way. Throws nothing.
qint64 declaredPixelCount(const QString &path);
