#include "batch/photopaths.h"

#include "batch/textlessnames.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>

#include <algorithm>

namespace {

QString nativePath(const QString &path) {
    return QDir::toNativeSeparators(path);
}

/// Folder entries in the order a person reads them: numbers by value, case ignored.
void sortNaturally(QFileInfoList &entries) {
    // Qt compares code by code in the C locale, numbers too: take English's order there.
    QCollator collator(QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale());
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(entries.begin(), entries.end(), [&](const QFileInfo &a, const QFileInfo &b) {
        const int order = collator.compare(a.fileName(), b.fileName());
        // Names that differ only in case still come in one fixed order.
        return order != 0 ? order < 0 : a.fileName() < b.fileName();
    });
}

/// Why opening `path` fails, in the system's words: no such file, or a folder on the way that may
/// not be read.
QString openError(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString() : file.errorString();
}

class Expansion {
public:
    void addPath(const QString &given) {
        const QFileInfo info(given);
        if (info.isDir()) {
            addFolder(info);
        } else if (info.exists()) {
            if (hasHeifExtension(info.fileName()))
                add({absolute(info)});
        } else {
            const QString path = absolute(info);
            add({path, u"Cannot open %1: %2"_qs.arg(nativePath(path), openError(path))});
        }
    }

    QList<BatchInput> inputs;

private:
    static QString absolute(const QFileInfo &info) {
        return QDir::cleanPath(info.absoluteFilePath());
    }

    void add(const BatchInput &input) {
        if (!seen.contains(input.path)) {
            seen.insert(input.path);
            inputs.append(input);
        }
    }

    void addFolder(const QFileInfo &folder) {
        const QString path = absolute(folder);
        if (!folder.isReadable()) {
            add({path, u"Cannot open the folder %1: reading it is not allowed."_qs.arg(
                           nativePath(path))});
            return;
        }
        // Without QDir::Hidden and QDir::System: no hidden entries, no broken links, pipes or
        // devices. Files that may not be read are kept: their conversion says so.
        QFileInfoList files = QDir(path).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
        QFileInfoList folders = QDir(path).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
        QFileInfoList namedInNoText = filesNamedInNoText(path);
        sortNaturally(files);
        sortNaturally(folders);
        sortNaturally(namedInNoText);
        for (const QFileInfo &file : files) {
            if (hasHeifExtension(file.fileName()))
                add({absolute(file)});
        }
        for (const QFileInfo &file : namedInNoText) {
            if (hasHeifExtension(file.fileName()))
                add({absolute(file), u"The file's name is not valid text on this system; rename "
                                     u"it to convert it."_qs});
        }
        for (const QFileInfo &inner : folders) {
            // A link may lead back up the tree, or anywhere else on the disk.
            if (!inner.isSymLink())
                addFolder(inner);
        }
    }

    QSet<QString> seen;
};

} // namespace

bool hasHeifExtension(const QString &path) {
    const QString lower = path.toLower();
    // .hif is what cameras (Canon, Sony, Fujifilm) name their HEIF photos.
    return lower.endsWith(u".heic") || lower.endsWith(u".heif") || lower.endsWith(u".hif");
}

QStringList keepHeifPaths(const QStringList &paths) {
    QStringList kept;
    for (const QString &path : paths) {
        if (hasHeifExtension(path))
            kept.append(path);
    }
    return kept;
}

QList<BatchInput> expandPhotoPaths(const QStringList &paths) {
    Expansion expansion;
    for (const QString &path : paths)
        expansion.addPath(path);
    return expansion.inputs;
}
