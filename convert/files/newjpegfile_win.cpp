// New JPEGs on Windows: a hidden partial file, renamed without replacing anything.
#include "files/newjpegfile.h"

#include "files/namelimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <qt_windows.h>

#include <fcntl.h>
#include <io.h>

#include <string>

namespace {

// The text for Windows' last error, taken before anything else may change it.
QString lastErrorText() {
    return qt_error_string(int(GetLastError()));
}

// `path` for Windows' own calls, which take paths longer than MAX_PATH only in this form.
std::wstring windowsPath(const QString &path) {
    QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    if (native.size() >= MAX_PATH - 12) {
        native = native.startsWith(u"\\\\"_qs) ? u"\\\\?\\UNC\\"_qs + native.mid(2)
                                               : u"\\\\?\\"_qs + native;
    }
    return native.toStdWString();
}

class HiddenJpegFile final : public NewJpegFile {
public:
    // Opens `file` on `handle`, a new file at `partialPath`, or closes the handle and throws.
    HiddenJpegFile(const QString &path, std::unique_ptr<QFile> file, HANDLE handle,
                   QString partialPath)
        : m_file(std::move(file))
        , m_handle(handle)
        , m_partialPath(std::move(partialPath)) {
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
        if (fd == -1) {
            CloseHandle(handle);
            DeleteFileW(windowsPath(m_partialPath).c_str());
            failToCreate(path, qt_error_string(EMFILE));
        }
        // Unbuffered: the encoder hands over large chunks already. Closing the file closes the
        // handle too.
        if (!m_file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                          QFileDevice::AutoCloseHandle)) {
            _close(fd);
            DeleteFileW(windowsPath(m_partialPath).c_str());
            failToCreate(path, m_file->errorString());
        }
    }

    ~HiddenJpegFile() override {
        if (!m_named)
            discard();
    }

    HiddenJpegFile(const HiddenJpegFile &) = delete;
    HiddenJpegFile &operator=(const HiddenJpegFile &) = delete;

    QFile &file() override { return *m_file; }

    bool publish(const QString &path) override {
        const std::wstring partial = windowsPath(m_partialPath);
        if (m_file->isOpen()) {
            if (!FlushFileBuffers(m_handle))
                failToWrite(path, lastErrorText());
            // Network shares and quotas may report a failed write only now.
            m_file->close();
            if (m_file->error() != QFileDevice::NoError)
                failToWrite(path, m_file->errorString());
            // Visible before it has its name: after a crash right after the rename, a complete
            // JPEG would stay hidden.
            if (!SetFileAttributesW(partial.c_str(), FILE_ATTRIBUTE_ARCHIVE))
                failToWrite(path, lastErrorText());
        }
        // Without MOVEFILE_REPLACE_EXISTING, the move fails when the name is taken; with
        // MOVEFILE_WRITE_THROUGH, it returns once the new name is on the disk. A virus scanner or
        // the search indexer may still be reading the file just closed: then it is tried again.
        const std::wstring target = windowsPath(path);
        for (int attempt = 0;; ++attempt) {
            if (MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
                m_named = true;
                return true;
            }
            const DWORD error = GetLastError();
            // A folder of that name makes it ERROR_ACCESS_DENIED.
            if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ||
                (error == ERROR_ACCESS_DENIED &&
                 GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES)) {
                return false;
            }
            if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) ||
                attempt == 20) {
                failToCreate(path, qt_error_string(int(error)));
            }
            QThread::msleep(50);
        }
    }

    QString discard() override {
        m_file->close();
        if (DeleteFileW(windowsPath(m_partialPath).c_str()))
            return {};
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            return {};
        return u"The incomplete file %1 could not be removed: %2"_qs.arg(
            QDir::toNativeSeparators(m_partialPath), qt_error_string(int(error)));
    }

private:
    std::unique_ptr<QFile> m_file;
    HANDLE m_handle; ///< owned by m_file while it is open
    QString m_partialPath;
    bool m_named = false;
};

} // namespace

std::unique_ptr<NewJpegFile> createHiddenJpegFile(const QString &path,
                                                  std::unique_ptr<QFile> file) {
    const QFileInfo jpeg(path);
    const qsizetype limit = nameLimitIn(jpeg.path());
    // Another conversion may be writing a partial file for the same name.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString partialPath = jpeg.dir().filePath(randomPartialFileName(jpeg.fileName(), limit));
        const HANDLE handle =
            CreateFileW(windowsPath(partialPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                        CREATE_NEW, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            return std::make_unique<HiddenJpegFile>(path, std::move(file), handle,
                                                    std::move(partialPath));
        }
        if (const DWORD error = GetLastError(); error != ERROR_FILE_EXISTS)
            failToCreate(path, qt_error_string(int(error)));
    }
    failToCreate(path, qt_error_string(ERROR_FILE_EXISTS));
}

std::unique_ptr<NewJpegFile> createNewJpegFile(const QString &path, std::unique_ptr<QFile> file) {
    return createHiddenJpegFile(path, std::move(file));
}
