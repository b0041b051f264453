// New JPEGs on Linux: an unnamed file (O_TMPFILE), which vanishes by itself when the program
// ends before naming it, where the file system has them; a hidden partial file on the others
// (FAT, network file systems, ...).
#include "files/newjpegfile_posix.h"

#include "core/conversionerror.h"

#include <QByteArray>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

class UnnamedJpegFile final : public PosixJpegFile {
public:
    UnnamedJpegFile(const QString &path, std::unique_ptr<QFile> file, FileDescriptor folder)
        : PosixJpegFile(path, std::move(file), std::move(folder)) {}

    ~UnnamedJpegFile() override { discard(); }

    UnnamedJpegFile(const UnnamedJpegFile &) = delete;
    UnnamedJpegFile &operator=(const UnnamedJpegFile &) = delete;

    bool publish(const QString &path) override {
        // Named only while it is open, and only once its data is on the disk.
        if (!m_synced) {
            syncFile(path);
            m_synced = true;
        }
        const int fd = file().handle();
        const QByteArray name = encodedFileName(path);
        const QByteArray ownPath = "/proc/self/fd/" + QByteArray::number(fd);
        // Naming the descriptor itself (AT_EMPTY_PATH) needs a capability that users lack; /proc
        // may be missing in a container.
        if (linkat(AT_FDCWD, ownPath.constData(), folder(), name.constData(), AT_SYMLINK_FOLLOW) !=
                0 &&
            (errno != ENOENT || linkat(fd, "", folder(), name.constData(), AT_EMPTY_PATH) != 0)) {
            if (errno == EEXIST)
                return false;
            failToCreate(path, errnoText());
        }
        try {
            closeFile(path);
        } catch (const ConversionError &) {
            unlinkat(folder(), name.constData(), 0);
            throw;
        }
        syncFolder(path);
        return true;
    }

    QString discard() override {
        // An unnamed file goes with its descriptor.
        file().close();
        return {};
    }

private:
    bool m_synced = false;
};

} // namespace

std::unique_ptr<NewJpegFile> createNewJpegFile(const QString &path, std::unique_ptr<QFile> file) {
    FileDescriptor folder = openFolderOf(path);
    const int fd = openat(folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        // Linux before 3.11 takes O_TMPFILE for O_DIRECTORY, and says EISDIR.
        if (errno == EOPNOTSUPP || errno == EISDIR)
            return createHiddenJpegFile(path, std::move(file), std::move(folder));
        failToCreate(path, errnoText());
    }
    openForWriting(*file, fd, path);
    return std::make_unique<UnnamedJpegFile>(path, std::move(file), std::move(folder));
}

int renameWithoutReplacing(int folder, const char *from, const char *to) {
    if (renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0)
        return 0;
    // Network file systems, among others, can't rename that way.
    if (errno == EINVAL || errno == ENOSYS)
        return linkThenUnlink(folder, from, to);
    return -1;
}
