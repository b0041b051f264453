#pragma once

#include "dialogs.h"

/// The real dialogs: the platform's file-open dialog and message boxes.
class QtDialogs : public Dialogs {
public:
    QStringList chooseFiles(QWidget *parent, const QString &title,
                            const QStringList &filters) override;
    void showMessage(QWidget *parent, MessageKind kind, const QString &title,
                     const QString &text) override;
};
