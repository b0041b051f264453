#pragma once

#include <QString>
#include <QStringList>

/// File systems mounted for a test, so that a disk fills up or a folder turns read-only for real,
/// even for root. They live in a mount namespace of the calling thread's own (the test's main
/// thread), so none outlives the test program, even when it crashes; the destructor unmounts them.
/// Threads that the calling thread starts after the TestMounts was made share the namespace.
/// Mounting needs Linux and root: where the system refuses, a call returns false and error() says
/// why, for QSKIP.
class TestMounts {
public:
    /// Enters the namespace already: threads started from here on see the mounts made later.
    TestMounts();
    ~TestMounts();
    TestMounts(const TestMounts &) = delete;
    TestMounts &operator=(const TestMounts &) = delete;

    /// Mounts an empty tmpfs of `bytes` on the existing folder `folder`.
    bool mountTmpfs(const QString &folder, qint64 bytes);

    /// Makes `folder` read-only by binding it, read-only, over itself.
    bool makeReadOnly(const QString &folder);

    /// Undoes the latest mount: its folder is as it was before.
    void unmountLast();

    QString error() const { return m_error; }

private:
    QStringList m_mountPoints;
    QString m_error;
};

/// Fills the file system that holds `folder` with one new file, `name`, until no byte more fits,
/// then frees `freeBytes` of it again. Stops the test program if that fails.
void fillDisk(const QString &folder, const QString &name, qint64 freeBytes);
