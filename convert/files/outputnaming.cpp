#include "files/outputnaming.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString stemOf(const QString &name) {
    const qsizetype lastDot = name.lastIndexOf(u'.');
    const bool hasExtension = lastDot > 0 && name.first(lastDot).count(u'.') < lastDot;
    return hasExtension ? name.first(lastDot) : name;
}

} // namespace

bool isPathTaken(const QString &path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString freeOutputPath(const QString &inputPath) {
    const QFileInfo input(inputPath);
    const QDir folder = input.dir();
    const QString stem = stemOf(input.fileName());
    QString candidate = folder.filePath(stem + u".jpg"_qs);
    for (int k = 1; isPathTaken(candidate); ++k)
        candidate = folder.filePath(u"%1_%2.jpg"_qs.arg(stem).arg(k));
    return candidate;
}
