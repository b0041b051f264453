#pragma once

#include <QByteArray>

#include <libheif/heif.h>

/// An ICC profile equivalent to a HEIF nclx colour description, for viewers that read only ICC.
/// Empty for BT.709/sRGB or unspecified primaries (JPEG's default already), and for transfer
/// curves that QColorSpace can't express (BT.709's own curve, PQ, HLG, ...).
QByteArray iccProfileForNclx(const heif_color_profile_nclx &nclx);
