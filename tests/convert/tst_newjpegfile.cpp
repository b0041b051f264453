#include "core/conversionerror.h"
#include "files/namelimit.h"
#include "files/newjpegfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <utility>

#ifdef Q_OS_UNIX
#include "files/newjpegfile_posix.h"

#include <fcntl.h>
#endif
#ifdef Q_OS_WIN
#include <qt_windows.h>

#include <thread>
#endif

// A new JPEG enters its folder whole or not at all, and never in the place of another file: in the
// system's way (on Linux an unnamed file) and as a hidden partial file, Linux's fallback.

namespace {

const QByteArray jpegBytes = "\xFF\xD8 a JPEG's bytes \xFF\xD9";

std::unique_ptr<NewJpegFile> create(bool hidden, const QString &path) {
    return hidden ? createHiddenJpegFile(path, std::make_unique<QFile>())
                  : createNewJpegFile(path, std::make_unique<QFile>());
}

void addWays() {
    QTest::addColumn<bool>("hidden");
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly) &&
           file.write(content) == content.size();
}

} // namespace

class TestNewJpegFile : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.emplace().isValid()); }
    void cleanup() { m_dir.reset(); }

    void appearsOnlyWhenPublished_data() {
        addWays();
        QTest::newRow("system's way") << false;
        QTest::newRow("hidden") << true;
    }
    void appearsOnlyWhenPublished() {
        QFETCH(bool, hidden);
        const std::unique_ptr<NewJpegFile> jpeg = create(hidden, path(u"IMG.jpg"_qs));
        QCOMPARE(jpeg->file().write(jpegBytes), jpegBytes.size());
        QVERIFY(!visibleEntries().contains(u"IMG.jpg"_qs));
        if (hidden)
            QCOMPARE(entries().filter(u".IMG.jpg.partial-"_qs).size(), 1);
#ifdef Q_OS_LINUX
        // The file systems of temporary folders have unnamed files.
        else
            QCOMPARE(entries(), QStringList());
#endif

        QVERIFY(jpeg->publish(path(u"IMG.jpg"_qs)));
        QCOMPARE(entries(), QStringList{u"IMG.jpg"_qs});
        QCOMPARE(readFile(path(u"IMG.jpg"_qs)), jpegBytes);
        // As any new file the user makes there (not private to the user, as temporary files are).
        QVERIFY(writeFile(path(u"plain"_qs), "x"));
        QCOMPARE(QFile::permissions(path(u"IMG.jpg"_qs)), QFile::permissions(path(u"plain"_qs)));
    }

    void takenNameIsNeverReplaced_data() {
        addWays();
        QTest::addColumn<QString>("taker");
        for (const bool hidden : {false, true}) {
            const char *way = hidden ? "hidden" : "system's way";
            QTest::addRow("%s, a file", way) << hidden << u"file"_qs;
            QTest::addRow("%s, a folder", way) << hidden << u"folder"_qs;
#ifdef Q_OS_UNIX
            QTest::addRow("%s, a dangling link", way) << hidden << u"link"_qs;
#endif
        }
    }
    void takenNameIsNeverReplaced() {
        QFETCH(bool, hidden);
        QFETCH(QString, taker);
        const std::unique_ptr<NewJpegFile> jpeg = create(hidden, path(u"IMG.jpg"_qs));
        QCOMPARE(jpeg->file().write(jpegBytes), jpegBytes.size());
        if (taker == u"file"_qs)
            QVERIFY(writeFile(path(u"IMG.jpg"_qs), "precious"));
        if (taker == u"folder"_qs)
            QVERIFY(QDir().mkdir(path(u"IMG.jpg"_qs)));
        if (taker == u"link"_qs)
            QVERIFY(QFile::link(path(u"nowhere"_qs), path(u"IMG.jpg"_qs)));

        QVERIFY(!jpeg->publish(path(u"IMG.jpg"_qs)));
        QVERIFY(jpeg->publish(path(u"IMG_1.jpg"_qs)));
        QCOMPARE(entries(), (QStringList{u"IMG.jpg"_qs, u"IMG_1.jpg"_qs}));
        QCOMPARE(readFile(path(u"IMG_1.jpg"_qs)), jpegBytes);
        if (taker == u"file"_qs)
            QCOMPARE(readFile(path(u"IMG.jpg"_qs)), "precious");
        if (taker == u"link"_qs)
            QCOMPARE(QFileInfo(path(u"IMG.jpg"_qs)).symLinkTarget(), path(u"nowhere"_qs));
    }

#ifdef Q_OS_WIN
    // A virus scanner or the search indexer reading the file just written keeps it from being
    // renamed for a moment; the JPEG still gets its name once the reader lets go.
    void fileHeldByAReaderIsNamedOnceLetGo() {
        using namespace std::chrono_literals;
        const std::unique_ptr<NewJpegFile> jpeg = create(false, path(u"IMG.jpg"_qs));
        QCOMPARE(jpeg->file().write(jpegBytes), jpegBytes.size());
        QVERIFY(jpeg->file().flush());
        const QStringList partials = entries();
        QCOMPARE(partials.size(), 1);
        // Shares reading and writing, not deleting or renaming, as such readers do.
        const HANDLE reader =
            CreateFileW(QDir::toNativeSeparators(path(partials[0])).toStdWString().c_str(),
                        GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(reader != INVALID_HANDLE_VALUE);
        std::thread letGo([reader] {
            std::this_thread::sleep_for(300ms);
            CloseHandle(reader);
        });
        const bool published = jpeg->publish(path(u"IMG.jpg"_qs));
        letGo.join();

        QVERIFY(published);
        QCOMPARE(entries(), QStringList{u"IMG.jpg"_qs});
        QCOMPARE(readFile(path(u"IMG.jpg"_qs)), jpegBytes);
    }
#endif

    void unpublishedLeavesNothing_data() {
        addWays();
        QTest::addColumn<bool>("discarded"); // or only destroyed
        QTest::newRow("system's way, discarded") << false << true;
        QTest::newRow("system's way, destroyed") << false << false;
        QTest::newRow("hidden, discarded") << true << true;
        QTest::newRow("hidden, destroyed") << true << false;
    }
    void unpublishedLeavesNothing() {
        QFETCH(bool, hidden);
        QFETCH(bool, discarded);
        std::unique_ptr<NewJpegFile> jpeg = create(hidden, path(u"IMG.jpg"_qs));
        QCOMPARE(jpeg->file().write(jpegBytes), jpegBytes.size());
        if (discarded)
            QCOMPARE(jpeg->discard(), QString());
        jpeg.reset();
        QCOMPARE(entries(), QStringList());
    }

    // Partial files stay within the limit of the folder's names (255 bytes on most file systems,
    // 143 on eCryptfs; 255 UTF-16 units on Windows), and their names end as the stale ones that
    // removeStalePartialFiles() looks for.
    void partialFileNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("expected");
        QTest::newRow("short") << u"IMG_0001.jpg"_qs << 255 << u".IMG_0001.jpg.partial-Ab3xYz"_qs;
        QTest::newRow("dot name") << u".heic.jpg"_qs << 255 << u"..heic.jpg.partial-Ab3xYz"_qs;
        // 255 bytes: the dot, 235 of the stem, ".jpg" and ".partial-Ab3xYz".
        QTest::newRow("long") << QString(250, u'a') + u".jpg"_qs << 255
                              << u"."_qs + QString(235, u'a') + u".jpg.partial-Ab3xYz"_qs;
        QTest::newRow("eCryptfs's 143 bytes")
            << QString(139, u'a') + u".jpg"_qs << 143
            << u"."_qs + QString(123, u'a') + u".jpg.partial-Ab3xYz"_qs;
        // How many there are, and how many fit: Windows counts UTF-16 units (one for 写, two for
        // 📷), the others UTF-8 bytes (three and four).
#ifdef Q_OS_WIN
        const std::pair writes{250, 235};
        const std::pair cameras{125, 117};
#else
        const std::pair writes{100, 78};
        const std::pair cameras{70, 58};
#endif
        QTest::newRow("long, three bytes a character")
            << QString(writes.first, u'写') + u".jpg"_qs << 255
            << u"."_qs + QString(writes.second, u'写') + u".jpg.partial-Ab3xYz"_qs;
        const QString camera = u"📷"_qs;
        QTest::newRow("long, characters of two units")
            << camera.repeated(cameras.first) + u".jpg"_qs << 255
            << u"."_qs + camera.repeated(cameras.second) + u".jpg.partial-Ab3xYz"_qs;
#ifndef Q_OS_WIN
        // Cut where an accent would otherwise lose its letter (235 bytes of the stem fit).
        QTest::newRow("long, a letter and its accent stay together")
            << QString(233, u'a') + u"e\u0301"_qs + u".jpg"_qs << 255
            << u"."_qs + QString(233, u'a') + u".jpg.partial-Ab3xYz"_qs;
#endif
    }
    void partialFileNames() {
        QFETCH(QString, name);
        QFETCH(int, limit);
        QFETCH(QString, expected);
        const QString partial = partialFileName(name, u"Ab3xYz"_qs, limit);
        QCOMPARE(partial, expected);
        QVERIFY(nameLength(partial) <= limit);
    }

    void stalePartialFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("minutesOld");
        QTest::addColumn<bool>("removed");
        QTest::newRow("ours, stale") << u".IMG.jpg.partial-Ab3xYz"_qs << 60 << true;
        QTest::newRow("ours, shortened name, stale")
            << u"."_qs + QString(235, u'a') + u".jpg.partial-Ab3xYz"_qs << 60 << true;
        QTest::newRow("ours, maybe still written") << u".IMG.jpg.partial-Ab3xYz"_qs << 5 << false;
        QTest::newRow("not hidden") << u"IMG.jpg.partial-Ab3xYz"_qs << 60 << false;
        QTest::newRow("not a JPEG's") << u".IMG.png.partial-Ab3xYz"_qs << 60 << false;
        QTest::newRow("another suffix") << u".IMG.jpg.partial-Ab3"_qs << 60 << false;
        QTest::newRow("something after it") << u".IMG.jpg.partial-Ab3xYz.bak"_qs << 60 << false;
    }
    void stalePartialFiles() {
        QFETCH(QString, name);
        QFETCH(int, minutesOld);
        QFETCH(bool, removed);
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::NewOnly));
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60 * minutesOld),
                                 QFileDevice::FileModificationTime));
        file.close();
        QVERIFY(writeFile(path(u"IMG.jpg"_qs), "a JPEG"));

        removeStalePartialFiles(m_dir->path());
        QStringList expected{u"IMG.jpg"_qs};
        if (!removed)
            expected.append(name);
        QStringList found = entries();
        expected.sort();
        found.sort();
        QCOMPARE(found, expected);
    }

#ifdef Q_OS_UNIX
    // The ways to rename without replacing for file systems whose own rename can't refuse to.
    void renamesWithoutReplacing_data() {
        QTest::addColumn<int>("way");
        QTest::addColumn<bool>("taken");
        const char *names[] = {"the system's", "link then unlink", "claim then rename"};
        for (int way = 0; way < 3; ++way) {
            QTest::addRow("%s, free", names[way]) << way << false;
            QTest::addRow("%s, taken", names[way]) << way << true;
        }
    }
    void renamesWithoutReplacing() {
        QFETCH(int, way);
        QFETCH(bool, taken);
        QVERIFY(writeFile(path(u".partial"_qs), jpegBytes));
        if (taken)
            QVERIFY(writeFile(path(u"IMG.jpg"_qs), "precious"));
        const FileDescriptor folder(open(QFile::encodeName(m_dir->path()).constData(), O_RDONLY));
        QVERIFY(folder.get() >= 0);

        using Rename = int (*)(int, const char *, const char *);
        const Rename renames[] = {renameWithoutReplacing, linkThenUnlink, claimThenRename};
        const int result = renames[way](folder.get(), ".partial", "IMG.jpg");
        if (taken) {
            QCOMPARE(result, -1);
            QCOMPARE(errno, EEXIST);
            QCOMPARE(readFile(path(u"IMG.jpg"_qs)), "precious");
            QCOMPARE(readFile(path(u".partial"_qs)), jpegBytes);
            return;
        }
        QCOMPARE(result, 0);
        QCOMPARE(entries(), QStringList{u"IMG.jpg"_qs});
        QCOMPARE(readFile(path(u"IMG.jpg"_qs)), jpegBytes);
    }
#endif

private:
    QString path(const QString &name) const {
        return m_dir->filePath(name);
    }

    QStringList entries() const {
        return QDir(m_dir->path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Name);
    }

    QStringList visibleEntries() const {
        return QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }

    std::optional<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestNewJpegFile)
#include "tst_newjpegfile.moc"
