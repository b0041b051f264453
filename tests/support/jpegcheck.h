#pragma once

#include <QString>

/// Decodes the JPEG file at `path` completely with libjpeg-turbo. Returns why that failed, any
/// warning of libjpeg included (data that ends early, corrupt data), or nothing.
QString jpegDecodeFailure(const QString &path);
