// Opening a photo on macOS, Linux and the other Unix-like systems.
#include "files/photofile.h"

#include "core/conversionerror.h"

#include <QDir>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void openRegularFile(QFile &file, const QString &path) {
    const QString cannotOpen = u"Cannot open "_qs + QDir::toNativeSeparators(path) + u": "_qs;
    // Without O_NONBLOCK, opening a pipe waits for a writer.
    const int fd =
        open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw ConversionError(cannotOpen + qt_error_string(errno));
    struct stat status {};
    const bool statted = fstat(fd, &status) == 0;
    if (!statted || !S_ISREG(status.st_mode)) {
        const QString reason = !statted                  ? qt_error_string(errno)
                               : S_ISDIR(status.st_mode) ? u"it is a folder."_qs
                                                         : u"it is not a regular file."_qs;
        close(fd);
        throw ConversionError(cannotOpen + reason);
    }
    // Some file systems in user space would pass it on to their reads.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        close(fd);
        throw ConversionError(cannotOpen + file.errorString());
    }
}
