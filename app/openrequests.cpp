#include "openrequests.h"

#include <QCoreApplication>
#include <QFileOpenEvent>

#include <utility>

OpenRequests::OpenRequests(const QStringList &paths)
    : paths(paths) {
    // The events of one request are all handled before a timer of no delay fires.
    announcement.setSingleShot(true);
    announcement.setInterval(0);
    connect(&announcement, &QTimer::timeout, this, &OpenRequests::arrived);
    QCoreApplication::instance()->installEventFilter(this);
}

QStringList OpenRequests::take() {
    return std::exchange(paths, {});
}

bool OpenRequests::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::FileOpen)
        return QObject::eventFilter(watched, event);
    const QString file = static_cast<QFileOpenEvent *>(event)->file();
    // An address that is no local file is not for this program.
    if (file.isEmpty())
        return false;
    paths.append(file);
    announcement.start();
    return true;
}
