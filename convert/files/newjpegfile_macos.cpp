// New JPEGs on macOS and the other Unix-like systems but Linux: a hidden partial file.
#include "files/newjpegfile_posix.h"

#include <cerrno>
#include <cstdio>

std::unique_ptr<NewJpegFile> createNewJpegFile(const QString &path, std::unique_ptr<QFile> file) {
    return createHiddenJpegFile(path, std::move(file));
}

int renameWithoutReplacing(int folder, const char *from, const char *to) {
#ifdef RENAME_EXCL
    if (renameatx_np(folder, from, folder, to, RENAME_EXCL) == 0)
        return 0;
    // Some file systems (FAT among them) can't rename that way.
    if (errno != ENOTSUP && errno != EINVAL)
        return -1;
#endif
    return linkThenUnlink(folder, from, to);
}
