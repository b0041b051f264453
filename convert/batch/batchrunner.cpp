#include "batch/batchrunner.h"

#include "batch/batchtexts.h"
#include "batch/photoconverter.h"
#include "core/conversionerror.h"

#include <QFileInfo>
#include <QThread>

#include <new>

namespace {

/// Runs `step`; returns nothing when it succeeded, else the message of whatever it threw.
template <typename Step> std::optional<QString> failureOf(Step &&step) {
    try {
        step();
        return std::nullopt;
    } catch (const ConversionError &error) {
        return error.message();
    } catch (const std::bad_alloc &) {
        return notEnoughMemoryMessage();
    } catch (const std::exception &error) {
        // A thread that cannot start (std::system_error) and other faults below the converter.
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
        return u"Unexpected failure"_qs;
    }
}

} // namespace

BatchRunner::BatchRunner(PhotoConverter &converter, QObject *parent)
    : QObject(parent)
    , converter(converter) {}

BatchRunner::~BatchRunner() {
    stop();
    if (worker)
        worker->wait();
}

void BatchRunner::start(const QList<BatchInput> &inputs, const ConversionOptions &options) {
    if (running)
        return;
    running = true;
    stopRequested = false;
    worker.reset(QThread::create(&BatchRunner::run, this, inputs, options));
    worker->start();
    // QThread::start() only prints a warning when the system has no thread to give.
    if (!worker->isRunning() && !worker->isFinished())
        reportFinished(
            convertEach(inputs, options, u"The system could not start a thread to convert in."_qs));
}

void BatchRunner::stop() {
    stopRequested = true;
}

bool BatchRunner::isRunning() const {
    return running;
}

void BatchRunner::run(const QList<BatchInput> &inputs, const ConversionOptions &options) {
    const std::optional<QString> notReady = failureOf([this] { converter.beginBatch(); });
    const Summary summary = convertEach(inputs, options, notReady);
    if (!notReady)
        converter.endBatch();
    reportFinished(summary);
}

// Each report is queued to the runner's own thread, so that signals are emitted there whatever
// thread the photos are converted on.
BatchRunner::Summary BatchRunner::convertEach(const QList<BatchInput> &inputs,
                                              const ConversionOptions &options,
                                              const std::optional<QString> &notReady) {
    Summary summary;
    for (int i = 0; i < inputs.size() && !stopRequested; ++i) {
        QMetaObject::invokeMethod(
            this, [this, i] { emit photoStarted(i); }, Qt::QueuedConnection);
        const BatchInput &input = inputs[i];
        QString output;
        const std::optional<QString> failure =
            input.failure ? input.failure
            : notReady    ? notReady
                          : failureOf([&] { output = converter.convert(input.path, options); });
        if (failure) {
            const QString text = failureText(QFileInfo(input.path).fileName(), *failure);
            summary.failureTexts.append(text);
            QMetaObject::invokeMethod(
                this, [this, i, text] { emit photoFailed(i, text); }, Qt::QueuedConnection);
        } else {
            ++summary.converted;
            QMetaObject::invokeMethod(
                this, [this, i, output] { emit photoWritten(i, output); }, Qt::QueuedConnection);
        }
    }
    return summary;
}

void BatchRunner::reportFinished(const Summary &summary) {
    QMetaObject::invokeMethod(
        this,
        [this, summary] {
            // The worker is past its last step; join it before anyone may start the next batch.
            worker->wait();
            running = false;
            emit finished(summary.converted, summary.failureTexts);
        },
        Qt::QueuedConnection);
}
