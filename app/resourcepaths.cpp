#include "resourcepaths.h"

#include <QCoreApplication>
#include <QDir>

QString executableFolder() {
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

QString resourceFolderFor(const QString &exeFolder) {
    // A bundle keeps its executable in Name.app/Contents/MacOS and its files in ../Resources.
    if (exeFolder.endsWith(u".app/Contents/MacOS"_qs))
        return QDir::cleanPath(exeFolder + u"/../Resources"_qs);
    return exeFolder;
}

QString resourceFolder() {
    return resourceFolderFor(executableFolder());
}

QStringList sideFileCandidates(QStringView fileName, const QString &exeFolder,
                               const QString &resourceFolder) {
    const auto inFolder = [fileName](const QString &folder) {
        return folder.isEmpty() ? QString() : QDir(folder).filePath(fileName.toString());
    };
    return {inFolder(exeFolder), inFolder(resourceFolder), fileName.toString()};
}

QStringList defaultSideFileCandidates(QStringView fileName) {
    const QString exeFolder = executableFolder();
    return sideFileCandidates(fileName, exeFolder, resourceFolderFor(exeFolder));
}
