#pragma once

#include "icondata.h"

#include <QByteArrayView>
#include <QIcon>
#include <QStringList>

class QTextStream;

/// Where the fallback icon file is looked for, in order (see sideFileCandidates()).
QStringList defaultIconFallbackCandidates();

/// The window icon in ICON_SIZES, resampled from the base64 PNG `iconData`. When that fails,
/// writes "Icon error: ..." to `diagnostics` and takes the first fallback candidate that exists,
/// without trying the others; if that one can't be read, writes "Icon fallback error: ...".
/// A null icon means the toolkit's default. Never throws.
QIcon loadWindowIcon(QTextStream &diagnostics, QByteArrayView iconData = ICON_DATA,
                     const QStringList &fallbackCandidates = defaultIconFallbackCandidates());
