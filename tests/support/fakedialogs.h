#pragma once

#include "dialogs.h"

#include <QList>

#include <functional>

/// Dialogs that answer from a script and record every message instead of showing it.
class FakeDialogs : public Dialogs {
public:
    struct Message {
        MessageKind kind;
        QString title;
        QString text;
    };

    QList<QStringList> fileChoices; ///< answers to the next file dialogs, in order
    QString lastFileDialogTitle;
    QStringList lastFilters;
    QList<Message> messages;
    std::function<void()> onMessage; ///< runs while a message "is shown"

    QStringList chooseFiles(QWidget *, const QString &title, const QStringList &filters) override {
        lastFileDialogTitle = title;
        lastFilters = filters;
        return fileChoices.isEmpty() ? QStringList{} : fileChoices.takeFirst();
    }

    void showMessage(QWidget *, MessageKind kind, const QString &title,
                     const QString &text) override {
        messages.append({kind, title, text});
        if (onMessage)
            onMessage();
    }
};
