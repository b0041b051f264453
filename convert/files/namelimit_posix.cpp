// Name limits on macOS, Linux and the other Unix-like systems.
#include "files/namelimit.h"

#include <QFile>

#include <unistd.h>

namespace {

// POSIX's own NAME_MAX on most file systems (ext4, XFS, Btrfs, APFS, tmpfs).
constexpr qsizetype commonLimit = 255;

} // namespace

qsizetype nameLimitIn(const QString &folder) {
    // eCryptfs takes 143 bytes, some network file systems fewer.
    const long limit = pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return limit > 0 ? qsizetype(limit) : commonLimit;
}

qsizetype nameLength(const QString &name) {
    return QFile::encodeName(name).size();
}
