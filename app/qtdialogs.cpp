#include "qtdialogs.h"

#include <QFileDialog>
#include <QMessageBox>

QStringList QtDialogs::chooseFiles(QWidget *parent, const QString &title,
                                   const QStringList &filters) {
    return QFileDialog::getOpenFileNames(parent, title, QString(), filters.join(u";;"_qs));
}

void QtDialogs::showMessage(QWidget *parent, MessageKind kind, const QString &title,
                            const QString &text) {
    switch (kind) {
    case MessageKind::Information:
        QMessageBox::information(parent, title, text);
        break;
    case MessageKind::Warning:
        QMessageBox::warning(parent, title, text);
        break;
    case MessageKind::Error:
        QMessageBox::critical(parent, title, text);
        break;
    }
}
