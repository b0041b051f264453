#pragma once

#include <QLocalServer>
#include <QObject>
#include <QStringList>

#include <chrono>

/// One running program per user session. A start while the program runs hands its photos and
/// folders to the window that is already open, which converts them after any batch in progress,
/// and ends: a file manager that starts the program once for each of many selected photos
/// (Windows' Explorer does) then gets one window and one batch. The paths a start hands over
/// reach the running program as file-open events, as macOS hands over files too (see
/// OpenRequests), and its window comes to the front.
class ProgramInstance : public QObject {
    Q_OBJECT

public:
    /// The session's name for the program: a local socket in the user's own runtime folder (a
    /// named pipe on Windows), which no other user can take first.
    static QString sessionName();

    /// `name` is where the instances of a session meet; tests give one of their own.
    explicit ProgramInstance(QString name = sessionName());

    /// Hands `paths` (made absolute here) to the program running under this name and returns
    /// false; or, when none runs (or it doesn't answer), becomes the one that runs, from now on
    /// taking the paths of later starts, and returns true. Starts that claim at the same moment
    /// take turns.
    bool claim(const QStringList &paths);

private:
    bool handOver(const QStringList &paths) const;
    void takeConnection();

    QString _name;
    QLocalServer _server;
};
