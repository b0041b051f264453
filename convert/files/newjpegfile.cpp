#include "files/newjpegfile.h"

#include "core/conversionerror.h"
#include "files/namelimit.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <chrono>

namespace {

const QString jpegExtension = u".jpg"_qs;

// Longer than any conversion leaves its partial file untouched: the file is written a chunk at a
// time as it is encoded, and flushing even a large JPEG to a slow USB stick takes seconds.
constexpr std::chrono::minutes staleAfter{15};

} // namespace

QString partialFileName(const QString &name, const QString &suffix, qsizetype limit) {
    const QString stem = name.endsWith(jpegExtension) ? name.chopped(jpegExtension.size()) : name;
    return fitName(u"."_qs + stem, jpegExtension + u".partial-"_qs + suffix, limit);
}

QString randomPartialFileName(const QString &name, qsizetype limit) {
    static constexpr QStringView characters =
        u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix(6, Qt::Uninitialized);
    for (QChar &character : suffix)
        character = characters[QRandomGenerator::global()->bounded(int(characters.size()))];
    return partialFileName(name, suffix, limit);
}

void failToCreate(const QString &path, const QString &reason) {
    throw ConversionError(u"Cannot create %1: %2"_qs.arg(QDir::toNativeSeparators(path), reason));
}

void failToWrite(const QString &path, const QString &reason) {
    throw ConversionError(u"Cannot write %1: %2"_qs.arg(QDir::toNativeSeparators(path), reason));
}

void removeStalePartialFiles(const QString &folder) {
    static QMutex mutex;
    static QSet<QString> looked;
    {
        const QMutexLocker lock(&mutex);
        const QString key = QFileInfo(folder).absoluteFilePath();
        if (looked.contains(key))
            return;
        looked.insert(key);
    }
    static const QRegularExpression ours(uR"(^\..+\.jpg\.partial-[A-Za-z0-9]{6}$)"_qs);
    const QDateTime staleBefore = QDateTime::currentDateTimeUtc().addDuration(-staleAfter);
    QDirIterator partials(folder, {u".*.jpg.partial-*"_qs},
                          QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    while (partials.hasNext()) {
        const QFileInfo partial = partials.nextFileInfo();
        if (ours.match(partial.fileName()).hasMatch() && partial.lastModified() < staleBefore)
            QFile::remove(partial.filePath());
    }
}
