#include "programinstance.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QLocalSocket>
#include <QLockFile>
#include <QMainWindow>
#include <QStandardPaths>
#include <QThread>

#include <optional>

using namespace std::chrono_literals;

namespace {

// How long a start waits for the running program to take its paths; one that doesn't answer by
// then opens a window of its own rather than lose them. Waiting for its turn takes as long.
constexpr auto answerTime = 5s;
// How often a start looks whether its turn has come: many start at once from a file manager.
constexpr auto turnCheck = 10ms;
// A message is the paths in UTF-8, each ended by a NUL, which no path holds, and one more NUL.
constexpr char pathEnd = '\0';
// More than a command line of any system holds.
constexpr qsizetype maxMessageBytes = 1 << 22;
// The running program's answer: the paths are taken.
constexpr char taken = '\n';

int milliseconds(std::chrono::milliseconds time) {
    return int(time.count());
}

QByteArray messageOf(const QStringList &paths) {
    QByteArray message;
    for (const QString &path : paths)
        message += QFileInfo(path).absoluteFilePath().toUtf8() + pathEnd;
    return message + pathEnd;
}

// The paths of a complete message; nothing while it is incomplete.
std::optional<QStringList> pathsOf(const QByteArray &message) {
    const QByteArray end(2, pathEnd);
    if (message.startsWith(pathEnd))
        return QStringList();
    if (!message.endsWith(end))
        return std::nullopt;
    QStringList paths;
    for (const QByteArray &path : message.chopped(2).split(pathEnd))
        paths.append(QString::fromUtf8(path));
    return paths;
}

// Waits for this start's turn to look for the running program, and takes it. A start that keeps
// its turn far too long (stopped in a debugger, say) is not waited for.
void takeTurn(QLockFile &turn) {
    QElapsedTimer waited;
    waited.start();
    while (!turn.tryLock(0) && !waited.hasExpired(milliseconds(answerTime)))
        QThread::msleep(unsigned(milliseconds(turnCheck)));
}

void bringWindowsToFront() {
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow *>(window) && window->isVisible()) {
            window->raise();
            window->activateWindow();
        }
    }
}

} // namespace

QString ProgramInstance::sessionName() {
    // The runtime folder is the user's alone (on Windows the user's own folder); a pipe name may
    // hold any character but a backslash, so it names the pipe there too.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
           u"/veltria-heic-converter"_qs;
}

ProgramInstance::ProgramInstance(QString name)
    : _name(std::move(name)) {
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&_server, &QLocalServer::newConnection, this, &ProgramInstance::takeConnection);
}

bool ProgramInstance::claim(const QStringList &paths) {
    // One start at a time looks for the running program and, finding none, becomes it.
    QLockFile turn(_name + u".lock"_qs);
    takeTurn(turn);
    if (handOver(paths))
        return false;
    // Nobody answers: what is left under the name is a crashed program's.
    QLocalServer::removeServer(_name);
    if (!_server.listen(_name))
        qWarning("Other starts of the program will open windows of their own: %s",
                 qPrintable(_server.errorString()));
    return true;
}

bool ProgramInstance::handOver(const QStringList &paths) const {
    QLocalSocket socket;
    socket.connectToServer(_name);
    if (!socket.waitForConnected(milliseconds(answerTime)))
        return false;
    socket.write(messageOf(paths));
    return socket.waitForBytesWritten(milliseconds(answerTime)) &&
           socket.waitForReadyRead(milliseconds(answerTime)) &&
           socket.read(1) == QByteArrayView(&taken, 1);
}

void ProgramInstance::takeConnection() {
    while (QLocalSocket *socket = _server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [socket] {
            if (socket->bytesAvailable() > maxMessageBytes) {
                socket->abort();
                return;
            }
            // Peeked, not read, until the whole message is there.
            const std::optional<QStringList> paths = pathsOf(socket->peek(maxMessageBytes));
            if (!paths)
                return;
            socket->readAll();
            socket->write(&taken, 1);
            socket->disconnectFromServer();
            for (const QString &path : *paths)
                QCoreApplication::postEvent(qApp, new QFileOpenEvent(path));
            bringWindowsToFront();
        });
    }
}
