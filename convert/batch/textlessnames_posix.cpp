#include "batch/textlessnames.h"

#include <QDir>
#include <QFile>

#include <dirent.h>
#include <sys/stat.h>

QFileInfoList filesNamedInNoText(const QString &folder) {
    QFileInfoList files;
    DIR *entries = opendir(QFile::encodeName(folder).constData());
    if (!entries)
        return files;
    while (const dirent *entry = readdir(entries)) {
        const QByteArray name(entry->d_name);
        const QString decoded = QFile::decodeName(name);
        struct stat status {};
        // Regular files and links to them, as QDir::Files takes them.
        if (!name.startsWith('.') && QFile::encodeName(decoded) != name &&
            fstatat(dirfd(entries), entry->d_name, &status, 0) == 0 && S_ISREG(status.st_mode)) {
            files.append(QFileInfo(QDir(folder).filePath(decoded)));
        }
    }
    closedir(entries);
    return files;
}
