#pragma once

#include <QString>
#include <QStringList>

class QWidget;

enum class MessageKind { Information, Warning, Error };

/// The standard dialogs the main window needs: tests replace them with a scripted fake.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    /// Asks for existing files; `filters` are "Name (*.a *.b)" entries, the first in force.
    /// Returns the chosen paths, or none when cancelled.
    virtual QStringList chooseFiles(QWidget *parent, const QString &title,
                                    const QStringList &filters) = 0;

    /// Shows a modal message box and returns when it is closed.
    virtual void showMessage(QWidget *parent, MessageKind kind, const QString &title,
                             const QString &text) = 0;
};
