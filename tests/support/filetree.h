#pragma once

#include <QDir>
#include <QStringList>

/// Creates an empty file at each of `files` (paths relative to `root`), with the folders they
/// need. Returns false when one can't be made.
bool createEmptyFiles(const QDir &root, const QStringList &files);
