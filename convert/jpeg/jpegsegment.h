#pragma once

#include <QtGlobal>

/// The largest payload one JPEG segment (APP1, APP2, ...) holds: 65,535 bytes less the two of
/// its length field.
inline constexpr qsizetype maxSegmentPayloadSize = 65533;
