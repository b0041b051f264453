#pragma once

#include "batch/batchinput.h"

#include <QList>
#include <QStringList>

/// True when the name ends in ".heic", ".heif" or ".hif", in any case.
bool hasHeifExtension(const QString &path);

/// The paths with a HEIC/HEIF name, in their order; the others are dropped.
QStringList keepHeifPaths(const QStringList &paths);

/// The batch for photos and folders handed over together (dropped on the window, named on the
/// command line), in their order:
/// - a file when its name ends in ".heic", ".heif" or ".hif", in any case; other files are left
///   out;
/// - a folder's photos, then those of each of its folders, searched all the way down, each folder
///   in natural name order (IMG_2 before IMG_10). Hidden files and folders, and links to folders,
///   are passed over (a folder named itself is searched even when it is a link);
/// - a path that does not exist, or a folder that cannot be read, with the reason as its failure;
/// - a photo in a searched folder whose name is not text in the file system's encoding, which
///   can't be opened, with a failure that asks to rename it.
/// Paths are made absolute; a photo reached twice is taken once, in its first place.
QList<BatchInput> expandPhotoPaths(const QStringList &paths);
