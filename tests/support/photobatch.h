#pragma once

#include "core/conversionoptions.h"

#include <QList>
#include <QString>
#include <QStringList>

class PhotoConverter;

/// What one photo of a batch came to: the path of its JPEG, or the message it failed with.
struct PhotoOutcome {
    QString jpeg;
    QString failure;

    /// The JPEG's file name, or failedSummary() of the message.
    QString summary() const;
};

/// The summary of a photo that failed with `message`: "failed: " and the message.
QString failedSummary(const QString &message);

/// What a photo fails with when the conversion helper dies or hangs on it.
inline const QString decoderStoppedText =
    QStringLiteral("The decoder stopped unexpectedly while reading this photo.");

/// Converts `photos` with `converter` on a thread of their own, as the batch runner does:
/// beginBatch(), then convert() for each photo (what it throws fails that photo), then
/// endBatch(); a failed beginBatch() fails every photo.
QList<PhotoOutcome> convertBatch(PhotoConverter &converter, const QStringList &photos,
                                 const ConversionOptions &options = {90});

/// The summaries of `outcomes`, in order.
QStringList summaries(const QList<PhotoOutcome> &outcomes);
