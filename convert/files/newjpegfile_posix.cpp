// The hidden partial file on Unix-like systems, and what Linux's unnamed file shares with it.
#include "files/newjpegfile_posix.h"

#include "core/conversionerror.h"
#include "files/namelimit.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Written as `.IMG_1.jpg.partial-XXXXXX` beside the JPEG, then renamed.
class HiddenJpegFile final : public PosixJpegFile {
public:
    HiddenJpegFile(const QString &path, std::unique_ptr<QFile> file, FileDescriptor folder,
                   QByteArray name)
        : PosixJpegFile(path, std::move(file), std::move(folder))
        , m_name(std::move(name)) {}

    ~HiddenJpegFile() override {
        if (!m_named)
            discard();
    }

    HiddenJpegFile(const HiddenJpegFile &) = delete;
    HiddenJpegFile &operator=(const HiddenJpegFile &) = delete;

    bool publish(const QString &path) override {
        if (file().isOpen()) {
            syncFile(path);
            closeFile(path);
        }
        if (renameWithoutReplacing(folder(), m_name.constData(),
                                   encodedFileName(path).constData()) != 0) {
            if (errno == EEXIST)
                return false;
            failToCreate(path, errnoText());
        }
        m_named = true;
        syncFolder(path);
        return true;
    }

    QString discard() override {
        file().close();
        if (unlinkat(folder(), m_name.constData(), 0) == 0 || errno == ENOENT)
            return {};
        const QString partial = QFileInfo(chosenPath()).dir().filePath(QFile::decodeName(m_name));
        return u"The incomplete file %1 could not be removed: %2"_qs.arg(
            QDir::toNativeSeparators(partial), errnoText());
    }

private:
    QByteArray m_name;
    bool m_named = false;
};

} // namespace

FileDescriptor::~FileDescriptor() {
    if (m_fd >= 0)
        close(m_fd);
}

PosixJpegFile::PosixJpegFile(const QString &path, std::unique_ptr<QFile> file,
                             FileDescriptor folder)
    : m_file(std::move(file))
    , m_chosenPath(path)
    , m_folder(std::move(folder)) {}

void PosixJpegFile::syncFile(const QString &path) {
#ifdef F_FULLFSYNC
    // macOS's fsync() leaves the data in the drive's cache, where a power cut loses it.
    const bool synced = fcntl(m_file->handle(), F_FULLFSYNC) == 0 || fsync(m_file->handle()) == 0;
#else
    const bool synced = fsync(m_file->handle()) == 0;
#endif
    if (!synced)
        failToWrite(path, errnoText());
}

void PosixJpegFile::closeFile(const QString &path) {
    m_file->close();
    if (m_file->error() != QFileDevice::NoError)
        failToWrite(path, m_file->errorString());
}

void PosixJpegFile::syncFolder(const QString &path) {
    // Some file systems can't flush a folder this way; their names last as they do.
    if (fsync(folder()) == 0 || errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP)
        return;
    const QString reason = errnoText();
    unlinkat(folder(), encodedFileName(path).constData(), 0);
    failToWrite(path, reason);
}

FileDescriptor openFolderOf(const QString &path) {
    FileDescriptor folder(open(QFile::encodeName(QFileInfo(path).path()).constData(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        failToCreate(path, errnoText());
    return folder;
}

void openForWriting(QFile &file, int fd, const QString &path) {
    // Unbuffered: the encoder hands over large chunks already.
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                   QFileDevice::AutoCloseHandle)) {
        close(fd);
        failToCreate(path, file.errorString());
    }
}

std::unique_ptr<NewJpegFile> createHiddenJpegFile(const QString &path, std::unique_ptr<QFile> file,
                                                  FileDescriptor folder) {
    const QFileInfo jpeg(path);
    const qsizetype limit = nameLimitIn(jpeg.path());
    // Another conversion may be writing a partial file for the same name.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = QFile::encodeName(randomPartialFileName(jpeg.fileName(), limit));
        const int fd =
            openat(folder.get(), name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            failToCreate(path, errnoText());
        try {
            openForWriting(*file, fd, path);
        } catch (const ConversionError &) {
            unlinkat(folder.get(), name.constData(), 0);
            throw;
        }
        return std::make_unique<HiddenJpegFile>(path, std::move(file), std::move(folder),
                                                std::move(name));
    }
    failToCreate(path, qt_error_string(EEXIST));
}

std::unique_ptr<NewJpegFile> createHiddenJpegFile(const QString &path,
                                                  std::unique_ptr<QFile> file) {
    return createHiddenJpegFile(path, std::move(file), openFolderOf(path));
}

QByteArray encodedFileName(const QString &path) {
    return QFile::encodeName(QFileInfo(path).fileName());
}

QString errnoText() {
    return qt_error_string(errno);
}

int linkThenUnlink(int folder, const char *from, const char *to) {
    if (linkat(folder, from, folder, to, 0) != 0) {
        // FAT, exFAT and some network file systems have no hard links.
        if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS)
            return claimThenRename(folder, from, to);
        return -1;
    }
    // Should this fail, the partial name stays, a second name of the JPEG, until the stale
    // partial files are removed.
    unlinkat(folder, from, 0);
    return 0;
}

int claimThenRename(int folder, const char *from, const char *to) {
    const int claim = openat(folder, to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (claim < 0)
        return -1;
    close(claim);
    if (renameat(folder, from, folder, to) == 0)
        return 0;
    const int error = errno;
    unlinkat(folder, to, 0);
    errno = error;
    return -1;
}
