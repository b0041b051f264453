#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

/// The photos and folders the program is asked to convert without its dialog: those named on its
/// command line, and those the system hands over later as file-open events (macOS passes the
/// files of "Open with" this way, even to a program it starts for them). Keeps them until the
/// window takes them.
class OpenRequests : public QObject {
    Q_OBJECT

public:
    /// Starts with `paths` and watches the application's file-open events from now on.
    explicit OpenRequests(const QStringList &paths);

    /// The paths gathered so far, in the order they came; none are kept.
    QStringList take();

signals:
    /// Paths have come. The files of one request come as one event each; they are told together.
    void arrived();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QStringList paths;
    QTimer announcement;
};
