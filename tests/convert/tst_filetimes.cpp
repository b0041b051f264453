#include "files/filetimes.h"
#include "heicfixture.h"
#include "inprocessconverter.h"
#include "testmounts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

const QDateTime modifiedIn2019 =
    QDateTime::fromString(u"2019-05-04T12:34:56.789Z"_qs, Qt::ISODateWithMs);
const QDateTime readIn2021 =
    QDateTime::fromString(u"2021-01-02T03:04:05.006Z"_qs, Qt::ISODateWithMs);

/// Sets the modification and access times of the file at `path`.
void setTimes(const QString &path, const QDateTime &modified, const QDateTime &read) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) ||
        !file.setFileTime(modified, QFileDevice::FileModificationTime) ||
        !file.setFileTime(read, QFileDevice::FileAccessTime))
        qFatal("Cannot set the times of %s", qPrintable(path));
}

QByteArray contentOf(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestFileTimes : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> temp;
    QDir dir;

    QString file(const QString &name, const QByteArray &content) {
        const QString path = dir.filePath(name);
        writeFixture(path, content);
        return path;
    }

private slots:
    void init() {
        QVERIFY(temp.emplace().isValid());
        dir.setPath(temp->path());
    }

    void copiesModificationAndAccessTimes_data() {
        QTest::addColumn<QDateTime>("modified");
        QTest::addColumn<QDateTime>("read");
        QTest::newRow("a photo of 2019, last looked at in 2021") << modifiedIn2019 << readIn2021;
        QTest::newRow("read before its last change") << readIn2021 << modifiedIn2019;
        // Qt sets whole seconds only before 1970.
        const QDateTime moonLanding =
            QDateTime::fromString(u"1969-07-20T20:17:40Z"_qs, Qt::ISODate);
        QTest::newRow("before 1970") << moonLanding << moonLanding;
    }
    void copiesModificationAndAccessTimes() {
        QFETCH(QDateTime, modified);
        QFETCH(QDateTime, read);
        const QString photo = file(u"IMG_1.heic"_qs, "photo");
        setTimes(photo, modified, read);
        const QString jpeg = file(u"IMG_1.jpg"_qs, "jpeg");

        QFile opened(jpeg);
        QVERIFY(opened.open(QIODevice::ReadWrite | QIODevice::ExistingOnly));
        QVERIFY(copyFileTimes(photo, opened));
        opened.close();
        const QFileInfo written(jpeg);
        QCOMPARE(written.lastModified().toUTC(), modified);
        QCOMPARE(written.lastRead().toUTC(), read);
        QCOMPARE(contentOf(jpeg), QByteArray("jpeg"));
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
        QCOMPARE(written.birthTime(), QFileInfo(photo).birthTime());
#endif
    }

    // Nothing is created or changed, and nothing is thrown.
    void failsWithoutHarm_data() {
        QTest::addColumn<bool>("photoThere");
        QTest::addColumn<bool>("readOnlyFolder");
        QTest::newRow("no photo") << false << false;
        QTest::newRow("JPEG on a read-only file system") << true << true;
    }
    void failsWithoutHarm() {
        QFETCH(bool, photoThere);
        QFETCH(bool, readOnlyFolder);
        const QString photo = dir.filePath(u"IMG_1.heic"_qs);
        if (photoThere) {
            file(u"IMG_1.heic"_qs, "photo");
            setTimes(photo, modifiedIn2019, readIn2021);
        }
        QVERIFY(dir.mkdir(u"out"_qs));
        const QString jpeg = dir.filePath(u"out/IMG_1.jpg"_qs);
        file(u"out/IMG_1.jpg"_qs, "jpeg");
        const QDateTime jpegModified = QFileInfo(jpeg).lastModified();
        TestMounts mounts;
        if (readOnlyFolder && !mounts.makeReadOnly(dir.filePath(u"out"_qs)))
            QSKIP(qPrintable(u"No read-only mount: "_qs + mounts.error()));

        QFile opened(jpeg);
        QVERIFY(opened.open(readOnlyFolder ? QIODevice::ReadOnly : QIODevice::ReadWrite));
        QVERIFY(!copyFileTimes(photo, opened));
        opened.close();
        QCOMPARE(QFileInfo(jpeg).lastModified(), jpegModified);
        QCOMPARE(contentOf(jpeg), QByteArray("jpeg"));
    }

    void convertedPhotoKeepsItsDates() {
        const QString photo = dir.filePath(u"IMG_2.heic"_qs);
        writeHeic(photo);
        setTimes(photo, modifiedIn2019, readIn2021);
        const QString jpeg = InProcessConverter().convert(photo, {90});
        QCOMPARE(QFileInfo(jpeg).lastModified().toUTC(), modifiedIn2019);
        // Reading the photo to convert it may have made its access time today.
        QCOMPARE(QFileInfo(jpeg).lastRead(), QFileInfo(photo).lastRead());
    }
};

QTEST_GUILESS_MAIN(TestFileTimes)
#include "tst_filetimes.moc"
