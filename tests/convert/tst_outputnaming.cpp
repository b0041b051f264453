#include "files/outputnaming.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestOutputNaming : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.emplace().isValid()); }
    void cleanup() { m_dir.reset(); }

    void picksFreeName_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("expected");

        const QString img = u"IMG_0001.HEIC"_qs;
        QTest::newRow("free") << img << QStringList{} << QStringList{} << u"IMG_0001.jpg"_qs;
        QTest::newRow("taken once")
            << img << QStringList{u"IMG_0001.jpg"_qs} << QStringList{} << u"IMG_0001_1.jpg"_qs;
        QTest::newRow("taken twice") << img << QStringList{u"IMG_0001.jpg"_qs, u"IMG_0001_1.jpg"_qs}
                                     << QStringList{} << u"IMG_0001_2.jpg"_qs;
        QTest::newRow("a gap is used")
            << img << QStringList{u"IMG_0001.jpg"_qs, u"IMG_0001_2.jpg"_qs} << QStringList{}
            << u"IMG_0001_1.jpg"_qs;
        QTest::newRow("counter grows from the stem, not the candidate")
            << img << QStringList{u"IMG_0001.jpg"_qs, u"IMG_0001_1.jpg"_qs, u"IMG_0001_1_1.jpg"_qs}
            << QStringList{} << u"IMG_0001_2.jpg"_qs;
        QTest::newRow("a folder counts as taken")
            << img << QStringList{} << QStringList{u"IMG_0001.jpg"_qs} << u"IMG_0001_1.jpg"_qs;
        QTest::newRow("other files with the stem don't count")
            << img << QStringList{u"IMG_0001.png"_qs, u"IMG_0001.jpg.bak"_qs} << QStringList{}
            << u"IMG_0001.jpg"_qs;
        QTest::newRow("heif") << u"IMG_7.heif"_qs << QStringList{} << QStringList{}
                              << u"IMG_7.jpg"_qs;
        QTest::newRow("inner dot")
            << u"a.b.heic"_qs << QStringList{} << QStringList{} << u"a.b.jpg"_qs;
        QTest::newRow("double dot")
            << u"a..heic"_qs << QStringList{} << QStringList{} << u"a..jpg"_qs;
        QTest::newRow("dot file") << u".heic"_qs << QStringList{} << QStringList{}
                                  << u".heic.jpg"_qs;
        QTest::newRow("two-dot file")
            << u"..heic"_qs << QStringList{} << QStringList{} << u"..heic.jpg"_qs;
        QTest::newRow("dot file taken")
            << u".heic"_qs << QStringList{u".heic.jpg"_qs} << QStringList{} << u".heic_1.jpg"_qs;
        QTest::newRow("no extension")
            << u"IMG"_qs << QStringList{} << QStringList{} << u"IMG.jpg"_qs;
        QTest::newRow("non-ASCII")
            << u"Ünïcødé 写真.heic"_qs << QStringList{} << QStringList{} << u"Ünïcødé 写真.jpg"_qs;
    }
    void picksFreeName() {
        QFETCH(QString, input);
        QFETCH(QStringList, files);
        QFETCH(QStringList, folders);
        QFETCH(QString, expected);
        for (const QString &file : files)
            touch(file);
        for (const QString &folder : folders)
            QVERIFY(QDir(m_dir->path()).mkdir(folder));

        QCOMPARE(freeOutputPath(m_dir->filePath(input)), m_dir->filePath(expected));
    }

    void danglingLinkCountsAsTaken() {
        if (!QFile::link(m_dir->filePath(u"nowhere"_qs), m_dir->filePath(u"IMG.jpg"_qs)))
            QSKIP("This file system can't hold symbolic links.");
        if (!QFileInfo(m_dir->filePath(u"IMG.jpg"_qs)).isSymbolicLink())
            QSKIP("Links are shortcut files here, which exist like any file.");
        QCOMPARE(freeOutputPath(m_dir->filePath(u"IMG.heic"_qs)), m_dir->filePath(u"IMG_1.jpg"_qs));
    }

    void upperCaseJpgTakenWhereNamesIgnoreCase() {
        touch(u"IMG_1.JPG"_qs);
        if (!QFileInfo::exists(m_dir->filePath(u"IMG_1.jpg"_qs)))
            QSKIP("This file system tells names apart by case; IMG_1.JPG doesn't take IMG_1.jpg.");
        QCOMPARE(freeOutputPath(m_dir->filePath(u"IMG_1.HEIC"_qs)),
                 m_dir->filePath(u"IMG_1_1.jpg"_qs));
    }

    void writesNothing() {
        freeOutputPath(m_dir->filePath(u"IMG.heic"_qs));
        QVERIFY(QDir(m_dir->path()).isEmpty());
    }

private:
    void touch(const QString &name) {
        QFile file(m_dir->filePath(name));
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    }

    std::optional<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestOutputNaming)
#include "tst_outputnaming.moc"
