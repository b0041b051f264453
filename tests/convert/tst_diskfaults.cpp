#include "conversionfailure.h"
#include "files/newjpegfile.h"
#include "heicfixture.h"
#include "testmounts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <functional>
#include <optional>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

// Faults of the disk that a JPEG goes to: writes that fail or stop short, a full disk, a folder
// that is read-only or turns read-only during the write. The photo fails with the file system's
// message, leaves no file behind, and the next photo isn't affected. Each the system's way (on
// Linux an unnamed file) and the hidden partial file, which is Linux's fallback.

namespace {

const QString noSpace = u"No space left on device"_qs;

// A QFile that writes only `budget` bytes; the rest fails with noSpace or, for a short write,
// is silently left out. `onFailure` runs right before the write fails.
class FailingFile : public QFile {
public:
    FailingFile(qint64 budget, bool shortWrite, std::function<void()> onFailure = {})
        : m_budget(budget)
        , m_shortWrite(shortWrite)
        , m_onFailure(std::move(onFailure)) {}

protected:
    qint64 writeData(const char *data, qint64 size) override {
        const qint64 written = QFile::writeData(data, qMin(size, m_budget));
        if (written == size)
            return written;
        if (m_onFailure)
            m_onFailure();
        if (m_shortWrite)
            return written;
        setErrorString(noSpace);
        return -1;
    }

private:
    qint64 m_budget;
    bool m_shortWrite;
    std::function<void()> m_onFailure;
};

// The JPEG's file in the system's way or as a hidden partial file, written through `file`.
OutputFileMaker outputThrough(bool hidden, std::function<std::unique_ptr<QFile>()> makeFile) {
    return [hidden, makeFile](const QString &path) {
        return hidden ? createHiddenJpegFile(path, makeFile())
                      : createNewJpegFile(path, makeFile());
    };
}

OutputFileMaker plainOutput(bool hidden) {
    return outputThrough(hidden, [] { return std::make_unique<QFile>(); });
}

void addWays() {
    QTest::addColumn<bool>("hidden");
}

} // namespace

class TestDiskFaults : public QObject {
    Q_OBJECT

private slots:
    void init() {
        QVERIFY(m_dir.emplace().isValid());
        m_input = path(u"IMG.heic"_qs);
        writeHeic(m_input, {.size = {256, 256}});
    }
    void cleanup() { m_dir.reset(); }

    void failedWriteLeavesNothing_data() {
        addWays();
        QTest::addColumn<qint64>("budget");
        QTest::addColumn<bool>("shortWrite");
        QTest::addColumn<QString>("reason");
        for (const bool hidden : {false, true}) {
            const char *way = hidden ? "hidden" : "system's way";
            QTest::addRow("%s, refused from the first byte", way)
                << hidden << qint64(0) << false << noSpace;
            QTest::addRow("%s, fails after 1000 bytes", way)
                << hidden << qint64(1000) << false << noSpace;
            QTest::addRow("%s, stops short after 1000 bytes", way)
                << hidden << qint64(1000) << true << u"only 1000 of "_qs;
        }
    }
    void failedWriteLeavesNothing() {
        QFETCH(bool, hidden);
        QFETCH(qint64, budget);
        QFETCH(bool, shortWrite);
        QFETCH(QString, reason);
        const QByteArray heic = readFile(m_input);

        const std::optional<QString> message =
            conversionFailure(m_input, outputThrough(hidden, [&] {
                                  return std::make_unique<FailingFile>(budget, shortWrite);
                              }));
        QVERIFY(message);
        QVERIFY2(message->startsWith(u"Cannot write "_qs + nativePath(u"IMG.jpg"_qs) + u": "_qs +
                                     reason),
                 qPrintable(*message));
        QCOMPARE(entries(), QStringList{u"IMG.heic"_qs});
        QCOMPARE(readFile(m_input), heic);
        QVERIFY(!conversionFailure(m_input));
    }

    void fullDisk_data() {
        addWays();
        QTest::newRow("system's way") << false;
        QTest::newRow("hidden") << true;
    }
    void fullDisk() {
        QFETCH(bool, hidden);
        const QString disk = path(u"disk"_qs);
        QVERIFY(QDir().mkdir(disk));
        TestMounts mounts;
        if (!mounts.mountTmpfs(disk, 1 << 20))
            QSKIP(qPrintable(u"No tmpfs for a full disk: "_qs + mounts.error()));
        const QString input = QDir(disk).filePath(u"IMG.heic"_qs);
        QVERIFY(QFile::copy(m_input, input));
        fillDisk(disk, u"filler"_qs, 0);

        const std::optional<QString> message = conversionFailure(input, plainOutput(hidden));
        QVERIFY(message);
        QVERIFY2(message->contains(noSpace), qPrintable(*message));
        QCOMPARE(QDir(disk).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{u"IMG.heic"_qs, u"filler"_qs}));

        QVERIFY(QFile::remove(QDir(disk).filePath(u"filler"_qs)));
        QVERIFY(!conversionFailure(input, plainOutput(hidden)));
    }

    void readOnlyFolder_data() {
        addWays();
        QTest::newRow("system's way") << false;
        QTest::newRow("hidden") << true;
    }
    void readOnlyFolder() {
        QFETCH(bool, hidden);
        TestMounts mounts;
        if (!mounts.makeReadOnly(m_dir->path()))
            QSKIP(qPrintable(u"No read-only mount: "_qs + mounts.error()));

        const std::optional<QString> message = conversionFailure(m_input, plainOutput(hidden));
        QVERIFY(message);
        QVERIFY2(message->startsWith(u"Cannot create "_qs + nativePath(u"IMG.jpg"_qs)),
                 qPrintable(*message));
        QVERIFY2(message->contains(u"Read-only file system"_qs), qPrintable(*message));
        QCOMPARE(entries(), QStringList{u"IMG.heic"_qs});
    }

    // As when a drive is remounted read-only during the write: the file was made through the
    // folder as it was, and goes the same way.
    void folderTurnsReadOnlyDuringTheWrite_data() {
        addWays();
        QTest::newRow("system's way") << false;
        QTest::newRow("hidden") << true;
    }
    void folderTurnsReadOnlyDuringTheWrite() {
        QFETCH(bool, hidden);
        TestMounts mounts;
        bool readOnly = false;
        const std::optional<QString> message =
            conversionFailure(m_input, outputThrough(hidden, [&] {
                                  return std::make_unique<FailingFile>(1000, false, [&] {
                                      readOnly = mounts.makeReadOnly(m_dir->path());
                                  });
                              }));
        if (!readOnly)
            QSKIP(qPrintable(u"No read-only mount: "_qs + mounts.error()));
        mounts.unmountLast();

        QVERIFY(message);
        QCOMPARE(*message, u"Cannot write "_qs + nativePath(u"IMG.jpg"_qs) + u": "_qs + noSpace);
        QCOMPARE(entries(), QStringList{u"IMG.heic"_qs});
    }

    // Something took the hidden partial file's place during the write: the message must say
    // where the incomplete file stays.
    void cleanUpFailureIsReported() {
#ifdef Q_OS_WIN
        QSKIP("Windows lets nothing remove or replace the partial file while it is written.");
#endif
        QString partial;
        const std::optional<QString> message =
            conversionFailure(m_input, outputThrough(true, [&] {
                                  return std::make_unique<FailingFile>(
                                      1000, false, [&] { partial = takePlaceOfPartialFile(); });
                              }));
        QVERIFY(!partial.isEmpty());
        QVERIFY(message);
        QCOMPARE(*message, u"Cannot write "_qs + nativePath(u"IMG.jpg"_qs) + u": "_qs + noSpace +
                               u". The incomplete file "_qs + nativePath(partial) +
                               u" could not be removed: "_qs + cannotRemoveFolder());
    }

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    QString nativePath(const QString &name) const { return QDir::toNativeSeparators(path(name)); }

    // Puts a folder that isn't empty in the place of the JPEG's hidden partial file, and returns
    // that file's name, or nothing when there is none.
    QString takePlaceOfPartialFile() const {
        const QStringList partials =
            QDir(m_dir->path())
                .entryList({u".IMG.jpg.partial-*"_qs}, QDir::Files | QDir::Hidden | QDir::System);
        if (partials.size() != 1 || !QFile::remove(path(partials.first())) ||
            !QDir().mkpath(path(partials.first() + u"/kept"_qs))) {
            return {};
        }
        return partials.first();
    }

    // What the system says when it is asked to remove a folder as a file.
    static QString cannotRemoveFolder() {
#ifdef Q_OS_WIN
        return qt_error_string(ERROR_ACCESS_DENIED);
#else
        return qt_error_string(EISDIR);
#endif
    }

    QStringList entries() const {
        return QDir(m_dir->path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Name);
    }

    static QByteArray readFile(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::optional<QTemporaryDir> m_dir;
    QString m_input;
};

QTEST_GUILESS_MAIN(TestDiskFaults)
#include "tst_diskfaults.moc"
