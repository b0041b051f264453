#include "files/outputnaming.h"

#include "files/namelimit.h"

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
    return freeOutputPaths(inputPath, 1).constFirst();
}

QStringList freeOutputPaths(const QString &inputPath, qsizetype count) {
    const QFileInfo input(inputPath);
    const QDir folder = input.dir();
    const QString stem = stemOf(input.fileName());
    const qsizetype limit = nameLimitIn(folder.path());
    QStringList free;
    for (int k = 0; free.size() < count; ++k) {
        const QString ending = k == 0 ? u".jpg"_qs : u"_%1.jpg"_qs.arg(k);
        const QString candidate = folder.filePath(fitName(stem, ending, limit));
        // Cut short for .jpg, a stem may end in the "_1" that stands after it cut for _1.jpg.
        if (!isPathTaken(candidate) && !free.contains(candidate))
            free.append(candidate);
    }
    return free;
}
