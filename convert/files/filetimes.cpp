#include "files/filetimes.h"

#include "files/birthtime.h"

#include <QDateTime>
#include <QFileDevice>
#include <QFileInfo>

bool copyFileTimes(const QString &from, QFileDevice &to) {
    const QFileInfo source(from);
    if (!source.exists())
        return false;
    const bool modified = to.setFileTime(source.lastModified(), QFileDevice::FileModificationTime);
    const bool read = to.setFileTime(source.lastRead(), QFileDevice::FileAccessTime);
    // Last, because on macOS a modification time before the birth time moves the birth time back.
    if (const QDateTime birth = source.birthTime(); birth.isValid())
        setBirthTime(to, birth);
    return modified && read;
}
