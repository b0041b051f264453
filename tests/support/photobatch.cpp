#include "photobatch.h"

#include "batch/photoconverter.h"
#include "core/conversionerror.h"

#include <QFileInfo>
#include <QThread>

#include <memory>
#include <optional>

QString PhotoOutcome::summary() const {
    return failure.isEmpty() ? QFileInfo(jpeg).fileName() : failedSummary(failure);
}

QString failedSummary(const QString &message) {
    return u"failed: "_qs + message;
}

QList<PhotoOutcome> convertBatch(PhotoConverter &converter, const QStringList &photos,
                                 const ConversionOptions &options) {
    QList<PhotoOutcome> outcomes;
    const std::unique_ptr<QThread> worker(QThread::create([&] {
        std::optional<QString> notReady;
        try {
            converter.beginBatch();
        } catch (const ConversionError &error) {
            notReady = error.message();
        }
        for (const QString &photo : photos) {
            try {
                if (notReady)
                    throw ConversionError(*notReady);
                outcomes.append({converter.convert(photo, options), {}});
            } catch (const ConversionError &error) {
                outcomes.append({{}, error.message()});
            }
        }
        if (!notReady)
            converter.endBatch();
    }));
    worker->start();
    worker->wait();
    return outcomes;
}

QStringList summaries(const QList<PhotoOutcome> &outcomes) {
    QStringList list;
    for (const PhotoOutcome &outcome : outcomes)
        list.append(outcome.summary());
    return list;
}
