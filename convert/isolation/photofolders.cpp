#include "isolation/photofolders.h"

#include <QFileInfo>

PhotoFolders photoFolders(const QString &inputPath) {
    const QFileInfo input(inputPath);
    PhotoFolders folders{input.absolutePath(), {}};
    if (const QString target = input.canonicalFilePath(); !target.isEmpty()) {
        if (const QString targetFolder = QFileInfo(target).absolutePath();
            targetFolder != folders.own) {
            folders.alsoRead.append(targetFolder);
        }
    }
    return folders;
}
