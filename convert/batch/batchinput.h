#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

/// One entry of a batch: a photo to convert, or a path that cannot be converted and why (one that
/// does not exist, a folder that cannot be read, a photo whose name is not text). The batch reports
/// such a path in its turn, as a failed photo with this message.
struct BatchInput {
    QString path;
    std::optional<QString> failure = std::nullopt;
};

/// The photos at `paths`, in their order, for a batch.
inline QList<BatchInput> photoInputs(const QStringList &paths) {
    QList<BatchInput> inputs;
    for (const QString &path : paths)
        inputs.append({path});
    return inputs;
}
