#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <libheif/heif.h>

/// The ICC profile (version 4, with parametric curves, built by Little CMS) of the colours that
/// ITU-T H.273 `primaries` and `transfer` codes name, as a HEIF file's nclx box gives them, for
/// viewers that read only ICC. Empty for sRGB (BT.709 or unspecified primaries with the sRGB or
/// an unspecified curve), which is JPEG's default already, and for codes with no SDR profile:
/// the HDR curves PQ and HLG, the log curves, reserved codes.
QByteArray iccProfileFor(heif_color_primaries primaries, heif_transfer_characteristics transfer);

/// Whether `icc` is an RGB profile that Little CMS reads completely, tags and all, into a
/// transform to sRGB: what a viewer needs to show an RGB JPEG with it. A damaged profile (a tag
/// that points past its end, a truncated table) is not.
bool isUsableRgbProfile(QByteArrayView icc);
