#include "testmounts.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#endif

#ifdef Q_OS_LINUX

namespace {

QString failure(const char *step) {
    return QString::fromLatin1(step) + u": "_qs + QString::fromLocal8Bit(std::strerror(errno));
}

// Once per thread: from then on this thread's mounts are its own and end with the program.
QString enterOwnMountNamespace() {
    static thread_local const QString error = []() -> QString {
        if (unshare(CLONE_NEWNS) != 0)
            return failure("unshare(CLONE_NEWNS)");
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return failure("making the mounts private");
        return {};
    }();
    return error;
}

} // namespace

TestMounts::TestMounts()
    : m_error(enterOwnMountNamespace()) {}

TestMounts::~TestMounts() {
    while (!m_mountPoints.isEmpty())
        unmountLast();
}

bool TestMounts::mountTmpfs(const QString &folder, qint64 bytes) {
    m_error = enterOwnMountNamespace();
    if (!m_error.isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(folder);
    const QByteArray options = "size=" + QByteArray::number(bytes);
    if (mount("tmpfs", path.constData(), "tmpfs", 0, options.constData()) != 0) {
        m_error = failure("mounting a tmpfs");
        return false;
    }
    m_mountPoints.append(folder);
    return true;
}

bool TestMounts::makeReadOnly(const QString &folder) {
    m_error = enterOwnMountNamespace();
    if (!m_error.isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(folder);
    if (mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0) {
        m_error = failure("binding the folder over itself");
        return false;
    }
    m_mountPoints.append(folder);
    // A bind mount takes the read-only flag only when remounted.
    if (mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        m_error = failure("remounting the folder read-only");
        unmountLast();
        return false;
    }
    return true;
}

void TestMounts::unmountLast() {
    // Detached: a file still open there doesn't keep the mount.
    umount2(QFile::encodeName(m_mountPoints.takeLast()).constData(), MNT_DETACH);
}

#else

TestMounts::TestMounts() = default;
TestMounts::~TestMounts() = default;

bool TestMounts::mountTmpfs(const QString &, qint64) {
    m_error = u"mounting a tmpfs needs Linux"_qs;
    return false;
}

bool TestMounts::makeReadOnly(const QString &) {
    m_error = u"a read-only bind mount needs Linux"_qs;
    return false;
}

void TestMounts::unmountLast() {}

#endif

void fillDisk(const QString &folder, const QString &name, qint64 freeBytes) {
    QFile filler(QDir(folder).filePath(name));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        qFatal("fillDisk: cannot create %s", qPrintable(filler.fileName()));
    const QByteArray block(4096, 'F');
    while (filler.write(block) == block.size()) {
    }
    if (!filler.resize(qMax<qint64>(0, filler.size() - freeBytes)))
        qFatal("fillDisk: cannot free space: %s", qPrintable(filler.errorString()));
}
