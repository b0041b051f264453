#include "files/namelimit.h"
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

    // Names at the limit of a file system of 255-byte names, such as this machine's temporary
    // folder: every JPEG's name fits, its stem cut short at the end of a whole character, and the
    // file system takes it.
    void longNamesAreCutToFit_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("expected");

        const auto a = [](qsizetype count) {
            return QString(count, u'a');
        };
        const QString write = u"写"_qs; // three bytes
        const QString camera = u"📷"_qs; // four bytes, two UTF-16 units
        QTest::newRow("250 bytes, no extension") << a(250) << QStringList{} << a(250) + u".jpg"_qs;
        QTest::newRow("255 bytes, no extension") << a(255) << QStringList{} << a(251) + u".jpg"_qs;
        QTest::newRow("255 bytes with .heic")
            << a(250) + u".heic"_qs << QStringList{} << a(250) + u".jpg"_qs;
        QTest::newRow("255 bytes with .heic, _1 crosses the limit")
            << a(250) + u".heic"_qs << QStringList{a(250) + u".jpg"_qs} << a(249) + u"_1.jpg"_qs;
        QStringList upToNine{a(250) + u".jpg"_qs};
        for (int k = 1; k <= 9; ++k)
            upToNine.append(a(249) + u"_%1.jpg"_qs.arg(k));
        QTest::newRow("_10 cuts one more")
            << a(250) + u".heic"_qs << upToNine << a(248) + u"_10.jpg"_qs;
        QTest::newRow("two-byte character across the limit")
            << a(250) + u"é"_qs << QStringList{} << a(250) + u".jpg"_qs;
        QTest::newRow("three-byte character across the limit")
            << a(249) + write << QStringList{} << a(249) + u".jpg"_qs;
        QTest::newRow("four-byte character across the limit")
            << a(248) + camera << QStringList{} << a(248) + u".jpg"_qs;
        QTest::newRow("three bytes a character, 255 bytes")
            << write.repeated(85) << QStringList{} << write.repeated(83) + u".jpg"_qs;
        QTest::newRow("a letter keeps its accent")
            << a(249) + u"e\u0301"_qs << QStringList{} << a(249) + u".jpg"_qs;
        QTest::newRow("a letter under more accents than fit")
            << u"a"_qs + QString(126, QChar(0x0301)) << QStringList{}
            << u"a"_qs + QString(125, QChar(0x0301)) + u".jpg"_qs;
        QTest::newRow("_1 crosses the limit in a three-byte character")
            << a(247) + write + u".heic"_qs << QStringList{a(247) + write + u".jpg"_qs}
            << a(247) + u"_1.jpg"_qs;
    }
    void longNamesAreCutToFit() {
        if (!takesNamesOf255Bytes())
            QSKIP("The rows are for names of up to 255 bytes in UTF-8, as most Unix file systems "
                  "take.");
        QFETCH(QString, input);
        QFETCH(QStringList, files);
        QFETCH(QString, expected);
        touch(input);
        for (const QString &file : files)
            touch(file);

        const QString output = freeOutputPath(m_dir->filePath(input));

        QCOMPARE(output, m_dir->filePath(expected));
        QVERIFY(expected.toUtf8().size() <= 255);
        touch(expected);
    }

    // The names a photo's JPEG may take, in the order it takes them: the helper's answer must be
    // one of them.
    void freeNamesInOrder_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("none taken") << u"IMG.heic"_qs << QStringList{}
                                    << QStringList{u"IMG.jpg"_qs, u"IMG_1.jpg"_qs, u"IMG_2.jpg"_qs};
        QTest::newRow("taken ones are passed over")
            << u"IMG.heic"_qs << QStringList{u"IMG.jpg"_qs, u"IMG_2.jpg"_qs}
            << QStringList{u"IMG_1.jpg"_qs, u"IMG_3.jpg"_qs, u"IMG_4.jpg"_qs};
        // 252 bytes: cut for .jpg, it ends in _1 as the stem cut for _1.jpg does.
        const QString cut(249, u'a');
        QTest::newRow("two names cut into one")
            << cut + u"_1b"_qs << QStringList{}
            << QStringList{cut + u"_1.jpg"_qs, cut + u"_2.jpg"_qs, cut + u"_3.jpg"_qs};
    }
    void freeNamesInOrder() {
        if (!takesNamesOf255Bytes())
            QSKIP("The rows are for names of up to 255 bytes in UTF-8, as most Unix file systems "
                  "take.");
        QFETCH(QString, input);
        QFETCH(QStringList, files);
        QFETCH(QStringList, expected);
        for (const QString &file : files)
            touch(file);
        QStringList expectedPaths;
        for (const QString &name : expected)
            expectedPaths.append(m_dir->filePath(name));

        QCOMPARE(freeOutputPaths(m_dir->filePath(input), expected.size()), expectedPaths);
    }

    // Cut where the limit falls, never inside a character.
    void fitsNamesToALimit_data() {
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("expected");

        QTest::newRow("fits as it is") << u"IMG_1"_qs << u".jpg"_qs << 9 << u"IMG_1.jpg"_qs;
        QTest::newRow("one too long") << u"IMG_12"_qs << u".jpg"_qs << 9 << u"IMG_1.jpg"_qs;
        QTest::newRow("eCryptfs's 143 bytes")
            << QString(200, u'x') << u"_1.jpg"_qs << 143 << QString(137, u'x') + u"_1.jpg"_qs;
        QTest::newRow("a surrogate pair stays whole")
            << u"ab📷"_qs << u".jpg"_qs << 9 << u"ab.jpg"_qs;
        QTest::newRow("a flag is one character") << u"a🇫🇷"_qs << u".jpg"_qs << 12 << u"a.jpg"_qs;
        QTest::newRow("a family joined by ZWJ is one character")
            << u"a👩‍👧"_qs << u".jpg"_qs << 15 << u"a.jpg"_qs;
        QTest::newRow("Hangul syllable of three letters")
            << u"a\u1100\u1161\u11A8"_qs << u".jpg"_qs << 12 << u"a.jpg"_qs;
        QTest::newRow("a character too long by itself is cut between code points")
            << u"a"_qs + QString(10, QChar(0x0301)) << u".jpg"_qs << 15
            << u"a"_qs + QString(5, QChar(0x0301)) + u".jpg"_qs;
        QTest::newRow("its first code point stays")
            << u"📷\u0301"_qs << u".jpg"_qs << 3 << u"📷.jpg"_qs;
        QTest::newRow("the first character stays") << u"abc"_qs << u".jpg"_qs << 3 << u"a.jpg"_qs;
    }
    void fitsNamesToALimit() {
#ifndef Q_OS_UNIX
        QSKIP("The rows count names in UTF-8 bytes, as Unix-like systems do.");
#endif
        QFETCH(QString, stem);
        QFETCH(QString, ending);
        QFETCH(int, limit);
        QFETCH(QString, expected);
        QCOMPARE(fitName(stem, ending, limit), expected);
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
    bool takesNamesOf255Bytes() const {
        return nameLimitIn(m_dir->path()) == 255 && nameLength(u"é"_qs) == 2;
    }

    void touch(const QString &name) {
        QFile file(m_dir->filePath(name));
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    }

    std::optional<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestOutputNaming)
#include "tst_outputnaming.moc"
