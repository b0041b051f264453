#include "conversionfailure.h"
#include "heicfixture.h"
#include "testmounts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <optional>

// Faults of the disk that a JPEG goes to: writes that fail or stop short, a full disk, a folder
// that is read-only or turns read-only during the write. The photo fails with the file system's
// message, leaves no file behind, and the next photo isn't affected.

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
        QTest::addColumn<qint64>("budget");
        QTest::addColumn<bool>("shortWrite");
        QTest::addColumn<QString>("reason");
        QTest::newRow("refused from the first byte") << qint64(0) << false << noSpace;
        QTest::newRow("fails after 1000 bytes") << qint64(1000) << false << noSpace;
        QTest::newRow("stops short after 1000 bytes")
            << qint64(1000) << true << u"only 1000 of "_qs;
    }
    void failedWriteLeavesNothing() {
        QFETCH(qint64, budget);
        QFETCH(bool, shortWrite);
        QFETCH(QString, reason);
        const QByteArray heic = readFile(m_input);

        const std::optional<QString> message = conversionFailure(
            m_input, [&] { return std::make_unique<FailingFile>(budget, shortWrite); });
        QVERIFY(message);
        QVERIFY2(message->startsWith(u"Cannot write "_qs + nativePath(u"IMG.jpg"_qs) + u": "_qs +
                                     reason),
                 qPrintable(*message));
        QCOMPARE(entries(), QStringList{u"IMG.heic"_qs});
        QCOMPARE(readFile(m_input), heic);
        QVERIFY(!conversionFailure(m_input));
    }

    void fullDisk() {
        const QString disk = path(u"disk"_qs);
        QVERIFY(QDir().mkdir(disk));
        TestMounts mounts;
        if (!mounts.mountTmpfs(disk, 1 << 20))
            QSKIP(qPrintable(u"No tmpfs for a full disk: "_qs + mounts.error()));
        const QString input = QDir(disk).filePath(u"IMG.heic"_qs);
        QVERIFY(QFile::copy(m_input, input));
        fillDisk(disk, u"filler"_qs, 0);

        const std::optional<QString> message = conversionFailure(input);
        QVERIFY(message);
        QVERIFY2(message->contains(noSpace), qPrintable(*message));
        QCOMPARE(QDir(disk).entryList(QDir::Files, QDir::Name),
                 (QStringList{u"IMG.heic"_qs, u"filler"_qs}));

        QVERIFY(QFile::remove(QDir(disk).filePath(u"filler"_qs)));
        QVERIFY(!conversionFailure(input));
    }

    void readOnlyFolder() {
        TestMounts mounts;
        if (!mounts.makeReadOnly(m_dir->path()))
            QSKIP(qPrintable(u"No read-only mount: "_qs + mounts.error()));

        const std::optional<QString> message = conversionFailure(m_input);
        QVERIFY(message);
        QVERIFY2(message->startsWith(u"Cannot create "_qs + nativePath(u"IMG.jpg"_qs)),
                 qPrintable(*message));
        QVERIFY2(message->contains(u"Read-only file system"_qs), qPrintable(*message));
        QCOMPARE(entries(), QStringList{u"IMG.heic"_qs});
    }

    // As when a drive is unplugged during the write: the incomplete JPEG can't be removed
    // either, and the message must say that it is there.
    void folderTurnsReadOnlyDuringTheWrite() {
        TestMounts mounts;
        bool readOnly = false;
        const std::optional<QString> message = conversionFailure(m_input, [&] {
            return std::make_unique<FailingFile>(
                1000, false, [&] { readOnly = mounts.makeReadOnly(m_dir->path()); });
        });
        if (!readOnly)
            QSKIP(qPrintable(u"No read-only mount: "_qs + mounts.error()));

        QVERIFY(message);
        QVERIFY2(message->contains(u"The incomplete file could not be removed: "_qs),
                 qPrintable(*message));
        QVERIFY2(message->contains(u"Read-only file system"_qs), qPrintable(*message));
        mounts.unmountLast();
        QCOMPARE(readFile(path(u"IMG.jpg"_qs)).size(), 1000);
    }

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    QString nativePath(const QString &name) const { return QDir::toNativeSeparators(path(name)); }

    QStringList entries() const {
        return QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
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
