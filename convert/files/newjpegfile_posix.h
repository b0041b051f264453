#pragma once

// What the ways of making a new JPEG on Unix-like systems share: Linux's unnamed file and the
// hidden partial file.

#include "files/newjpegfile.h"

#include <QFile>
#include <QString>

#include <memory>

/// A file descriptor, closed at the end.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1)
        : m_fd(fd) {}
    FileDescriptor(FileDescriptor &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1)) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    FileDescriptor &operator=(FileDescriptor &&) = delete;

    int get() const { return m_fd; }

private:
    int m_fd;
};

/// A new JPEG on a Unix-like system, written through a file descriptor into the folder that it
/// will be named in. The folder is held open so that the JPEG is named in that very folder, and
/// so that the folder can be flushed.
class PosixJpegFile : public NewJpegFile {
public:
    QFile &file() override { return *m_file; }

protected:
    /// Writes through `file`, open already (see openForWriting()), into `folder`; `path` is the
    /// name chosen for the JPEG.
    PosixJpegFile(const QString &path, std::unique_ptr<QFile> file, FileDescriptor folder);

    /// Flushes file() to the disk. Throws ConversionError naming `path`.
    void syncFile(const QString &path);

    /// Closes file(); network file systems and quotas may report a failed write only now. Throws
    /// ConversionError naming `path`.
    void closeFile(const QString &path);

    /// Flushes the folder, so that the JPEG's new name `path` stays after a power cut; removes
    /// that name again when it can't. Throws ConversionError.
    void syncFolder(const QString &path);

    int folder() const { return m_folder.get(); }
    const QString &chosenPath() const { return m_chosenPath; }

private:
    std::unique_ptr<QFile> m_file;
    QString m_chosenPath;
    FileDescriptor m_folder;
};

/// Opens the folder of `path` to write a new JPEG into. Throws ConversionError.
FileDescriptor openFolderOf(const QString &path);

/// Opens `file` for writing on `fd`, which it then owns, or closes `fd` and throws
/// ConversionError for the JPEG to be named `path`.
void openForWriting(QFile &file, int fd, const QString &path);

/// A hidden partial file for the JPEG to be named `path` in `folder` (see createHiddenJpegFile()).
std::unique_ptr<NewJpegFile> createHiddenJpegFile(const QString &path, std::unique_ptr<QFile> file,
                                                  FileDescriptor folder);

/// The last component of `path`, in the file system's encoding.
QByteArray encodedFileName(const QString &path);

/// The text for the current errno.
QString errnoText();

/// Gives the file `from` in `folder` the name `to` unless something has that name already:
/// 0, or -1 with errno (EEXIST when `to` is taken). Uses the system's rename that never replaces
/// where the file system has it, linkThenUnlink() or claimThenRename() otherwise. One
/// implementation per kind of system.
int renameWithoutReplacing(int folder, const char *from, const char *to);

/// renameWithoutReplacing() through a hard link: makes `to` a second name of `from`, which fails
/// when `to` exists, then removes `from`; claimThenRename() where the file system has no hard
/// links.
int linkThenUnlink(int folder, const char *from, const char *to);

/// renameWithoutReplacing() for file systems without hard links: creates `to` exclusively, then
/// renames `from` over it. A crash in between leaves an empty `to`, but nothing else is ever
/// replaced.
int claimThenRename(int folder, const char *from, const char *to);
