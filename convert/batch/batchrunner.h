#pragma once

#include "batch/batchinput.h"
#include "core/conversionoptions.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

class PhotoConverter;
class QThread;

/// Runs a batch: converts the photos one after another, in their order, on a worker thread of
/// its own, so that the window stays responsive. Every step is reported through a signal that is
/// emitted on the runner's own thread, in this order: photoStarted(i), then photoWritten(i) or
/// photoFailed(i), for each photo; finished() once at the end. Whatever a conversion throws fails
/// that photo only; nothing escapes the runner. An input that comes with its failure fails in its
/// turn without being converted.
class BatchRunner : public QObject {
    Q_OBJECT

public:
    /// `converter` must outlive the runner.
    explicit BatchRunner(PhotoConverter &converter, QObject *parent = nullptr);
    /// Stops the batch and waits for the photo in progress to end.
    ~BatchRunner() override;

    /// Starts converting `inputs` as `options` say. Starts nothing while a batch runs.
    void start(const QList<BatchInput> &inputs, const ConversionOptions &options);

    /// Lets the photo in progress end and starts no further photo; finished() still follows.
    void stop();

    /// True from start() until finished() has been emitted.
    bool isRunning() const;

signals:
    void photoStarted(int index);
    void photoWritten(int index, const QString &outputPath);
    /// `failureText` is the photo's file name, ": " and what went wrong.
    void photoFailed(int index, const QString &failureText);
    void finished(int converted, const QStringList &failureTexts);

private:
    struct Summary {
        int converted = 0;
        QStringList failureTexts;
    };

    void run(const QList<BatchInput> &inputs, const ConversionOptions &options);
    Summary convertEach(const QList<BatchInput> &inputs, const ConversionOptions &options,
                        const std::optional<QString> &notReady);
    void reportFinished(const Summary &summary);

    PhotoConverter &converter;
    std::unique_ptr<QThread> worker;
    std::atomic<bool> stopRequested = false;
    bool running = false;
};
