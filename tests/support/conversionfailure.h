#pragma once

#include "photoconversion.h"

#include <optional>

/// The message that convertPhoto() fails with for `input` (at quality 90), or nothing when the
/// photo converted.
std::optional<QString> conversionFailure(const QString &input,
                                         const OutputFileMaker &makeOutputFile = systemOutputFile);

/// The system's reason that a missing file can't be opened, as a failure message ends with it
/// (Windows words it its own way, and Wine another).
QString missingFileReason();
