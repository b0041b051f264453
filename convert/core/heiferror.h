#pragma once

#include "core/conversionerror.h"

#include <libheif/heif.h>

/// The failure of a HEIF photo that can't be decoded, for `reason`: libheif's or the program's
/// own.
ConversionError heifDecodingError(const QString &reason);

/// Throws heifDecodingError() with libheif's message when `error` is one.
void checkHeif(const heif_error &error);
