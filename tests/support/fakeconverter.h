#pragma once

#include "batch/photoconverter.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QStringList>

#include <exception>

class QThread;

/// A converter that converts nothing: each photo "is written" as its stem + ".jpg" beside it
/// (no file is made) unless a failure is set for its file name, which convert() then throws.
/// It records every call and the threads it was called on; it may be called from any thread.
class FakeConverter : public PhotoConverter {
public:
    /// convert() throws `failure` for the photos with this file name.
    void failPhoto(const QString &fileName, std::exception_ptr failure);
    /// beginBatch() throws `failure`.
    void failBegin(std::exception_ptr failure);

    /// "begin", "a.heic at 95" (or "a.heic at 95 without location") for each photo, "end", in
    /// the order called.
    QStringList calls() const;
    /// The threads that calls came from.
    QSet<QThread *> threads() const;

    void beginBatch() override;
    QString convert(const QString &inputPath, const ConversionOptions &options) override;
    void endBatch() noexcept override;

private:
    void record(const QString &call);

    mutable QMutex mutex;
    QHash<QString, std::exception_ptr> photoFailures;
    std::exception_ptr beginFailure;
    QStringList recorded;
    QSet<QThread *> callers;
};
