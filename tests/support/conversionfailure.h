#pragma once

#include "photoconversion.h"

#include <optional>

/// The message that convertPhoto() fails with for `input` (at quality 90), or nothing when the
/// photo converted.
std::optional<QString> conversionFailure(const QString &input,
                                         const OutputFileMaker &makeOutputFile = systemOutputFile);
