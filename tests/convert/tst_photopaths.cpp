#include "batch/photopaths.h"
#include "filetree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

/// A file tree that shows every rule: hidden entries, links, numbers in names, folders named like
/// photos. Every file is empty: only names count here.
const QStringList treeFiles{
    u"a.heic"_qs,
    u"b.HEIF"_qs,
    u"c.Heic"_qs,
    u"notes.txt"_qs,
    u"holiday.jpg"_qs,
    u"Folder/IMG_10.heic"_qs,
    u"Folder/IMG_2.HEIC"_qs,
    u"Folder/img_1.heic"_qs,
    u"Folder/IMG_1.heic"_qs,
    u"Folder/readme.txt"_qs,
    u"Folder/.hidden.heic"_qs,
    u"Folder/.thumbs/t.heic"_qs,
    u"Folder/a10/x.heic"_qs,
    u"Folder/a9/w.heic"_qs,
    u"Folder/Sub/z.heic"_qs,
    u"Folder/Sub/Deeper/y.heif"_qs,
    u"Folder/zz.heic/q.heic"_qs,
    u"Elsewhere/e.heic"_qs,
    u"Jpegs/x.jpg"_qs,
    u"Locked/l.heic"_qs,
};

/// Each input as a line: its path relative to `root`, and ": " and its failure, where `root`'s
/// native form reads ROOT. Paths come back absolute and clean; any other is marked.
QStringList describe(const QList<BatchInput> &inputs, const QDir &root) {
    QStringList lines;
    for (const BatchInput &input : inputs) {
        const bool absoluteAndClean =
            QFileInfo(input.path).isAbsolute() && input.path == QDir::cleanPath(input.path);
        QString line = absoluteAndClean ? root.relativeFilePath(input.path)
                                        : u"not absolute and clean: "_qs + input.path;
        if (input.failure)
            line +=
                u": "_qs +
                QString(*input.failure).replace(QDir::toNativeSeparators(root.path()), u"ROOT"_qs);
        lines.append(line);
    }
    return lines;
}

} // namespace

class TestPhotoPaths : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> temp;
    QDir root;
    QString previousFolder;

private slots:
    void heifExtension_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("kept");
        QTest::newRow("lower heic") << u"/p/IMG_1.heic"_qs << true;
        QTest::newRow("upper HEIC") << u"/p/IMG_1.HEIC"_qs << true;
        QTest::newRow("mixed Heif") << u"/p/IMG_1.Heif"_qs << true;
        QTest::newRow("jpeg") << u"/p/IMG_1.jpg"_qs << false;
        QTest::newRow("heic inside the name") << u"/p/IMG.heic.png"_qs << false;
        QTest::newRow("avif") << u"/p/IMG_1.avif"_qs << false;
        QTest::newRow("bare extension") << u".heic"_qs << true;
    }
    void heifExtension() {
        QFETCH(QString, path);
        QFETCH(bool, kept);
        QCOMPARE(hasHeifExtension(path), kept);
    }

    void keepsOrderAndDropsOthers() {
        const QStringList picked{u"b.HEIC"_qs, u"a.jpg"_qs, u"c.heif"_qs, u"d.png"_qs,
                                 u"a.heic"_qs};
        QCOMPARE(keepHeifPaths(picked), (QStringList{u"b.HEIC"_qs, u"c.heif"_qs, u"a.heic"_qs}));
    }

    void initTestCase() {
        QVERIFY(temp.emplace().isValid());
        root.setPath(temp->path());
        QVERIFY(createEmptyFiles(root, treeFiles));
        QVERIFY(root.mkdir(u"Empty"_qs));
        QVERIFY(QFile::link(u"../Elsewhere"_qs, root.filePath(u"Folder/Linked"_qs)));
        QVERIFY(QFile::link(u"../a.heic"_qs, root.filePath(u"Folder/link.heic"_qs)));
        QVERIFY(QFile::link(u"../nothing.heic"_qs, root.filePath(u"Folder/broken.heic"_qs)));
        QVERIFY(QFile::setPermissions(root.filePath(u"Locked"_qs), QFileDevice::Permissions{}));
        // Paths are given relative to the tree, as a command line in it would give them.
        previousFolder = QDir::currentPath();
        QVERIFY(QDir::setCurrent(root.path()));
    }
    void cleanupTestCase() {
        QDir::setCurrent(previousFolder);
        QFile::setPermissions(root.filePath(u"Locked"_qs), QFileDevice::ReadOwner |
                                                               QFileDevice::WriteOwner |
                                                               QFileDevice::ExeOwner);
    }

    void expandsPathsInOrder_data() {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("files keep their order")
            << QStringList{u"b.HEIF"_qs, u"a.heic"_qs, u"c.Heic"_qs}
            << QStringList{u"b.HEIF"_qs, u"a.heic"_qs, u"c.Heic"_qs};
        QTest::newRow("other files are left out")
            << QStringList{u"notes.txt"_qs, u"a.heic"_qs, u"holiday.jpg"_qs}
            << QStringList{u"a.heic"_qs};
        // Its photos in natural order (case set aside), then each folder's, all the way down;
        // no hidden entry, no link to a folder, no broken link; a link to a photo counts.
        QTest::newRow("folder") << QStringList{u"Folder"_qs}
                                << QStringList{
                                       u"Folder/IMG_1.heic"_qs,        u"Folder/img_1.heic"_qs,
                                       u"Folder/IMG_2.HEIC"_qs,        u"Folder/IMG_10.heic"_qs,
                                       u"Folder/link.heic"_qs,         u"Folder/a9/w.heic"_qs,
                                       u"Folder/a10/x.heic"_qs,        u"Folder/Sub/z.heic"_qs,
                                       u"Folder/Sub/Deeper/y.heif"_qs, u"Folder/zz.heic/q.heic"_qs};
        QTest::newRow("nested folder")
            << QStringList{u"Folder/Sub/"_qs}
            << QStringList{u"Folder/Sub/z.heic"_qs, u"Folder/Sub/Deeper/y.heif"_qs};
        QTest::newRow("a folder named like a photo")
            << QStringList{u"Folder/zz.heic"_qs} << QStringList{u"Folder/zz.heic/q.heic"_qs};
        QTest::newRow("mixed; a photo reached twice is taken once")
            << QStringList{u"Folder/Sub/Deeper/y.heif"_qs, u"notes.txt"_qs, u"Elsewhere"_qs,
                           u"./Folder/../Folder/Sub"_qs, u"Elsewhere/e.heic"_qs}
            << QStringList{u"Folder/Sub/Deeper/y.heif"_qs, u"Elsewhere/e.heic"_qs,
                           u"Folder/Sub/z.heic"_qs};
        QTest::newRow("a link to a folder named itself is searched")
            << QStringList{u"Folder/Linked"_qs} << QStringList{u"Folder/Linked/e.heic"_qs};
        QTest::newRow("nothing HEIC")
            << QStringList{u"notes.txt"_qs, u"Jpegs"_qs, u"Empty"_qs} << QStringList{};
        QTest::newRow("missing paths fail with the system's reason")
            << QStringList{u"a.heic"_qs, u"gone.heic"_qs, u"Gone"_qs, u"Folder/broken.heic"_qs}
            << QStringList{u"a.heic"_qs,
                           u"gone.heic: Cannot open ROOT/gone.heic: No such file or directory"_qs,
                           u"Gone: Cannot open ROOT/Gone: No such file or directory"_qs,
                           u"Folder/broken.heic: Cannot open ROOT/Folder/broken.heic: No such "
                           u"file or directory"_qs};
        QTest::newRow("missing twice fails once")
            << QStringList{u"gone.heic"_qs, u"gone.heic"_qs}
            << QStringList{u"gone.heic: Cannot open ROOT/gone.heic: No such file or directory"_qs};
        QTest::newRow("folder that may not be read")
            << QStringList{u"Locked"_qs, u"a.heic"_qs}
            << QStringList{
                   u"Locked: Cannot open the folder ROOT/Locked: reading it is not allowed."_qs,
                   u"a.heic"_qs};
        QTest::newRow("nothing") << QStringList{} << QStringList{};
    }
    void expandsPathsInOrder() {
        QFETCH(QStringList, given);
        QFETCH(QStringList, expected);
        if (given.contains(u"Locked"_qs) && QFileInfo(root.filePath(u"Locked"_qs)).isReadable())
            QSKIP("Running as root: every folder can be read");
        QCOMPARE(describe(expandPhotoPaths(given), root), expected);
    }

    // Unix file names are bytes, which needn't be text: Qt can't open a photo whose name isn't
    // UTF-8, nor even list it. A folder's search shows it as failed, and says why.
    void namesThatAreNoText_data() {
        QTest::addColumn<QByteArrayList>("files");
        QTest::addColumn<QByteArrayList>("folders");
        QTest::addColumn<QStringList>("expected");

        const QString rename =
            u"The file's name is not valid text on this system; rename it to convert it."_qs;
        QTest::newRow("a photo, after the others")
            << QByteArrayList{"caf\xe9.heic", "ok.heic"} << QByteArrayList{}
            << QStringList{u"Text/ok.heic"_qs, u"Text/caf\uFFFD.heic: "_qs + rename};
        QTest::newRow("in natural order")
            << QByteArrayList{"IMG_10\xe9.HEIC", "IMG_2\xe9.hif"} << QByteArrayList{}
            << QStringList{u"Text/IMG_2\uFFFD.hif: "_qs + rename,
                           u"Text/IMG_10\uFFFD.HEIC: "_qs + rename};
        QTest::newRow("in a folder below")
            << QByteArrayList{"Sub/\xff.heic"} << QByteArrayList{"Sub"}
            << QStringList{u"Text/Sub/\uFFFD.heic: "_qs + rename};
        QTest::newRow("another file")
            << QByteArrayList{"caf\xe9.txt"} << QByteArrayList{} << QStringList{};
        QTest::newRow("a hidden photo")
            << QByteArrayList{".caf\xe9.heic"} << QByteArrayList{} << QStringList{};
        QTest::newRow("a folder named like a photo")
            << QByteArrayList{} << QByteArrayList{"caf\xe9.heic"} << QStringList{};
    }
    void namesThatAreNoText() {
#ifdef Q_OS_UNIX
        QFETCH(QByteArrayList, files);
        QFETCH(QByteArrayList, folders);
        QFETCH(QStringList, expected);
        const QTemporaryDir folder;
        const QByteArray text = QFile::encodeName(folder.filePath(u"Text"_qs)) + '/';
        QCOMPARE(mkdir(text.constData(), 0700), 0);
        for (const QByteArray &inner : folders) {
            if (mkdir((text + inner).constData(), 0700) != 0)
                QSKIP("The file system takes only names that are text.");
        }
        for (const QByteArray &file : files) {
            const int fd = open((text + file).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd < 0)
                QSKIP("The file system takes only names that are text.");
            close(fd);
        }

        QCOMPARE(describe(expandPhotoPaths({folder.filePath(u"Text"_qs)}), QDir(folder.path())),
                 expected);
#else
        QSKIP("Windows' file names are UTF-16, which Qt reads whole.");
#endif
    }
};

QTEST_GUILESS_MAIN(TestPhotoPaths)
#include "tst_photopaths.moc"
