#pragma once

#include <QString>
#include <QStringList>

// The output naming rule: a JPEG's name beside its photo that no file has yet.

/// True when something (a file, a folder, a link, even a dangling one) exists at `path`.
bool isPathTaken(const QString &path);

/// The first free one of stem.jpg, stem_1.jpg, stem_2.jpg, ... in the input's folder. The
/// extension is the name's part from its last dot, when something other than dots stands before
/// it; ".heic" and "..heic" have none. Where a name would be longer than the folder's file system
/// takes, its stem is cut short to fit (see fitName()). Reads the file system; writes nothing.
QString freeOutputPath(const QString &inputPath);

/// The first `count` free ones of those names, in that order.
QStringList freeOutputPaths(const QString &inputPath, qsizetype count);
