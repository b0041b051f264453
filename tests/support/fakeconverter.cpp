#include "fakeconverter.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

void FakeConverter::failPhoto(const QString &fileName, std::exception_ptr failure) {
    const QMutexLocker lock(&mutex);
    photoFailures.insert(fileName, failure);
}

void FakeConverter::failBegin(std::exception_ptr failure) {
    const QMutexLocker lock(&mutex);
    beginFailure = failure;
}

QStringList FakeConverter::calls() const {
    const QMutexLocker lock(&mutex);
    return recorded;
}

QSet<QThread *> FakeConverter::threads() const {
    const QMutexLocker lock(&mutex);
    return callers;
}

void FakeConverter::beginBatch() {
    record(u"begin"_qs);
    const QMutexLocker lock(&mutex);
    if (beginFailure)
        std::rethrow_exception(beginFailure);
}

QString FakeConverter::convert(const QString &inputPath, const ConversionOptions &options) {
    const QFileInfo input(inputPath);
    record(u"%1 at %2%3%4"_qs.arg(input.fileName())
               .arg(options.quality)
               .arg(options.removeLocation ? u" without location"_qs : QString())
               .arg(options.keepHdr ? QString() : u" in SDR only"_qs));
    const QMutexLocker lock(&mutex);
    if (const std::exception_ptr failure = photoFailures.value(input.fileName()))
        std::rethrow_exception(failure);
    return QDir::toNativeSeparators(input.dir().filePath(input.completeBaseName() + u".jpg"_qs));
}

void FakeConverter::endBatch() noexcept {
    record(u"end"_qs);
}

void FakeConverter::record(const QString &call) {
    const QMutexLocker lock(&mutex);
    recorded.append(call);
    callers.insert(QThread::currentThread());
}
