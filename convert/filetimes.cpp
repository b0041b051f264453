#include "filetimes.h"

#include "birthtime.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

bool copyFileTimes(const QString &from, const QString &to) {
    QFile file(to);
    // Windows sets times only through a handle that may write; ReadWrite never truncates.
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return false;
    return copyFileTimes(from, file);
}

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
