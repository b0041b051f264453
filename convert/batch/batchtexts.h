#pragma once

#include "core/conversionoptions.h"

#include <QString>
#include <QStringList>

// The texts a batch shows the user, as pure functions of its state.

/// The folder line's text: the folder, or "..." and its last 47 characters when it is longer
/// than 50 (counted in code points, so no character is split).
QString folderDisplayText(const QString &folder);

/// "Converting 2 of 5..." for the file at 0-based `index` of `count`.
QString convertingStatusText(qsizetype index, qsizetype count);

/// One entry of a batch's failure report: "IMG_1.heic: message".
QString failureText(const QString &fileName, const QString &message);

/// How a finished batch went, and what the status line and the message box say about it.
struct BatchOutcome {
    enum class Kind { Success, PartialSuccess, Failed };
    Kind kind;
    QString statusText;
    QString boxTitle;
    QString boxText;
};

/// The outcome of a batch that wrote `converted` files as `options` say and collected
/// `failures`. The status line says when the JPEGs were written without the photos' location.
BatchOutcome batchOutcome(qsizetype converted, const QStringList &failures,
                          const ConversionOptions &options);
