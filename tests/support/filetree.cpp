#include "filetree.h"

#include <QFile>
#include <QFileInfo>

bool createEmptyFiles(const QDir &root, const QStringList &files) {
    for (const QString &file : files) {
        QFile created(root.filePath(file));
        if (!root.mkpath(QFileInfo(file).path()) || !created.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}
