// Name limits on Windows: NTFS, exFAT, FAT's long names and ReFS all take 255 UTF-16 units.
#include "files/namelimit.h"

namespace {

constexpr qsizetype windowsLimit = 255;

} // namespace

qsizetype nameLimitIn(const QString &) {
    return windowsLimit;
}

qsizetype nameLength(const QString &name) {
    return name.size();
}
