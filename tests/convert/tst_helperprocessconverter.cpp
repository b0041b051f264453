// HelperProcessConverter against a fake helper that crashes, hangs, answers nonsense or ends
// between photos, as the photo's name asks (see fakeconverthelper.cpp).

#include "filetree.h"
#include "helperenvironment.h"
#include "isolation/helperprocessconverter.h"
#include "photobatch.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

using namespace std::chrono_literals;

namespace {

const QString unreadable =
    u"The photo could not be converted, and the decoder gave no readable reason."_qs;

// Short limits, so that a hang costs the test seconds.
constexpr HelperTimeLimits shortLimits{10s, 5s, 2s, 0ms};

// Creates the photos (their content matters only to a real helper) and returns their paths.
QStringList makePhotos(const QTemporaryDir &folder, const QStringList &names) {
    if (!createEmptyFiles(QDir(folder.path()), names))
        qFatal("Cannot create the photos in %s", qPrintable(folder.path()));
    QStringList paths;
    for (const QString &name : names)
        paths.append(folder.filePath(name));
    return paths;
}

// How many helpers took photos from the folders below `folder`.
int helpersUsed(const QTemporaryDir &folder) {
    int helpers = 0;
    QDirIterator found(folder.path(), {u"helpers-used.txt"_qs}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (found.hasNext()) {
        QFile file(found.next());
        if (!file.open(QIODevice::ReadOnly))
            qFatal("Cannot read %s", qPrintable(file.fileName()));
        helpers += int(file.readAll().count('\n'));
    }
    return helpers;
}

} // namespace

class TestHelperProcessConverter : public QObject {
    Q_OBJECT

private slots:
    void faultCostsItsPhotoOnly_data() {
        QTest::addColumn<QStringList>("photos");
        QTest::addColumn<QStringList>("before"); // files there before the batch
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("helpers");

        const QStringList afterOk{u"ok.jpg"_qs};
        const QStringList stoppedThenOk = QStringList{failedSummary(decoderStoppedText)} + afterOk;
        QTest::newRow("all well, one helper for the batch")
            << QStringList{u"a.heic"_qs, u"b.heic"_qs, u"c.heic"_qs} << QStringList{}
            << QStringList{u"a.jpg"_qs, u"b.jpg"_qs, u"c.jpg"_qs} << 1;
        QTest::newRow("crashes") << QStringList{u"crash.heic"_qs, u"ok.heic"_qs} << QStringList{}
                                 << stoppedThenOk << 2;
        QTest::newRow("hangs") << QStringList{u"hang.heic"_qs, u"ok.heic"_qs} << QStringList{}
                               << stoppedThenOk << 2;
        QTest::newRow("answers garbage") << QStringList{u"garbage.heic"_qs, u"ok.heic"_qs}
                                         << QStringList{} << stoppedThenOk << 2;
        QTest::newRow("writes an endless line")
            << QStringList{u"flood.heic"_qs, u"ok.heic"_qs} << QStringList{} << stoppedThenOk << 2;
        QTest::newRow("names a JPEG in another folder")
            << QStringList{u"liar.heic"_qs, u"ok.heic"_qs} << QStringList{} << stoppedThenOk << 2;
        QTest::newRow("exits between photos")
            << QStringList{u"exit.heic"_qs, u"ok.heic"_qs, u"later.heic"_qs} << QStringList{}
            << QStringList{u"exit.jpg"_qs, u"ok.jpg"_qs, u"later.jpg"_qs} << 2;
        QTest::newRow("keeps ending before it takes the photo")
            << QStringList{u"early.heic"_qs, u"ok.heic"_qs} << QStringList{} << stoppedThenOk << 3;
        // "Cannot decode: Ünïcödé 😀", in UTF-8
        QTest::newRow("fails with a reason")
            << QStringList{u"fail-43616e6e6f74206465636f64653a20c39c6ec3af63c3b664c3a920f09f9880.heic"_qs,
                           u"ok.heic"_qs}
            << QStringList{} << QStringList{failedSummary(u"Cannot decode: Ünïcödé 😀"_qs)} + afterOk
            << 1;
        QTest::newRow("fails with bytes that aren't UTF-8")
            << QStringList{u"fail-4572726f723a20ff3f.heic"_qs, u"ok.heic"_qs} << QStringList{}
            << QStringList{failedSummary(unreadable)} + afterOk << 1;
        QTest::newRow("fails with control characters")
            << QStringList{u"fail-4572726f721b5b33316d.heic"_qs, u"ok.heic"_qs} << QStringList{}
            << QStringList{failedSummary(unreadable)} + afterOk << 1;
#ifdef Q_OS_UNIX
        QTest::newRow("names a link to a file elsewhere")
            << QStringList{u"symlink.heic"_qs, u"ok.heic"_qs} << QStringList{} << stoppedThenOk
            << 2;
#endif
        QTest::newRow("names a file that was there before")
            << QStringList{u"stale.heic"_qs, u"ok.heic"_qs} << QStringList{u"stale.jpg"_qs}
            << stoppedThenOk << 2;
        QTest::newRow("a helper for each folder")
            << QStringList{u"one/a.heic"_qs, u"one/b.heic"_qs, u"two/c.heic"_qs} << QStringList{}
            << QStringList{u"a.jpg"_qs, u"b.jpg"_qs, u"c.jpg"_qs} << 2;
    }

    void faultCostsItsPhotoOnly() {
        QFETCH(QStringList, photos);
        QFETCH(QStringList, before);
        QFETCH(QStringList, expected);
        QFETCH(int, helpers);
        const QTemporaryDir folder;
        QVERIFY(createEmptyFiles(QDir(folder.path()), before));
        HelperProcessConverter converter(QStringLiteral(FAKE_HELPER), {}, shortLimits);

        const QList<PhotoOutcome> outcomes = convertBatch(converter, makePhotos(folder, photos));

        QCOMPARE(summaries(outcomes), expected);
        QCOMPARE(helpersUsed(folder), helpers);
        for (const PhotoOutcome &outcome : outcomes) {
            if (outcome.failure.isEmpty())
                QVERIFY2(QFileInfo(outcome.jpeg).isFile(), qPrintable(outcome.jpeg));
        }
    }

    void timeLimitGrowsWithDeclaredPixels_data() {
        QTest::addColumn<qint64>("pixels");
        QTest::addColumn<bool>("converts");

        QTest::newRow("a phone photo") << qint64(12'000'000) << true;
        QTest::newRow("a thumbnail") << qint64(1000) << false;
        QTest::newRow("no size declared: the largest photo's time") << qint64(0) << true;
    }

    // The helper's allocator asks for huge pages, unless the program's environment chose.
    void helperTunables_data() {
        QTest::addColumn<QString>("inherited");
        QTest::addColumn<QString>("tunables");
        QTest::newRow("none") << QString() << u"glibc.malloc.hugetlb=1"_qs;
        QTest::newRow("others kept")
            << u"glibc.malloc.arena_max=2:glibc.malloc.tcache_count=0"_qs
            << u"glibc.malloc.arena_max=2:glibc.malloc.tcache_count=0:glibc.malloc.hugetlb=1"_qs;
        QTest::newRow("huge pages refused")
            << u"glibc.malloc.hugetlb=0"_qs << u"glibc.malloc.hugetlb=0"_qs;
        QTest::newRow("huge pages chosen among others")
            << u"glibc.malloc.arena_max=1:glibc.malloc.hugetlb=2"_qs
            << u"glibc.malloc.arena_max=1:glibc.malloc.hugetlb=2"_qs;
        QTest::newRow("a look-alike name")
            << u"glibc.malloc.hugetlb_pages=1"_qs
            << u"glibc.malloc.hugetlb_pages=1:glibc.malloc.hugetlb=1"_qs;
    }
    void helperTunables() {
        QFETCH(QString, inherited);
        QFETCH(QString, tunables);
        QCOMPARE(::helperTunables(inherited), tunables);

        // The helper is started with them.
        const QTemporaryDir folder;
        QList<PhotoOutcome> outcomes;
        {
            const ScopedEnvironment inheritedTunables({{"GLIBC_TUNABLES", inherited.toUtf8()}});
            HelperProcessConverter converter(QStringLiteral(FAKE_HELPER), {}, shortLimits);
            outcomes = convertBatch(converter, makePhotos(folder, {u"tunables.heic"_qs}));
        }
        QCOMPARE(summaries(outcomes), QStringList{failedSummary(tunables)});
    }

    void timeLimitGrowsWithDeclaredPixels() {
        QFETCH(qint64, pixels);
        QFETCH(bool, converts);
        const QTemporaryDir folder;
        // 0.5 s, and 0.5 s more for every million pixels; the fake takes 2 s.
        HelperProcessConverter converter(QStringLiteral(FAKE_HELPER), {}, {10s, 5s, 500ms, 500ms});
        const QStringList photos =
            makePhotos(folder, {u"slow-2000-%1.heic"_qs.arg(pixels), u"ok.heic"_qs});

        const QList<PhotoOutcome> outcomes = convertBatch(converter, photos);

        QCOMPARE(summaries(outcomes), QStringList({converts ? u"slow-2000-%1.jpg"_qs.arg(pixels)
                                                            : failedSummary(decoderStoppedText),
                                                   u"ok.jpg"_qs}));
    }

    void cancelEndsAHungPhotoAtOnce() {
        const QTemporaryDir folder;
        HelperProcessConverter converter(QStringLiteral(FAKE_HELPER), {}, {10s, 10s, 600s, 0ms});
        const QStringList photos = makePhotos(folder, {u"hang.heic"_qs, u"ok.heic"_qs});
        QList<PhotoOutcome> outcomes;
        const std::unique_ptr<QThread> batch(
            QThread::create([&] { outcomes = convertBatch(converter, photos); }));
        batch->start();
        QTRY_COMPARE(helpersUsed(folder), 1);

        converter.cancel();

        // Far sooner than the limit.
        QTRY_VERIFY(batch->isFinished());
        const QString cancelled = failedSummary(u"The conversion was stopped."_qs);
        QCOMPARE(summaries(outcomes), QStringList({cancelled, cancelled}));
        QCOMPARE(helpersUsed(folder), 1);
    }

    void missingHelperFailsTheBatch() {
        const QTemporaryDir folder;
        HelperProcessConverter converter(folder.filePath(u"veltria-convert-helper"_qs));

        const QList<PhotoOutcome> outcomes =
            convertBatch(converter, makePhotos(folder, {u"a.heic"_qs, u"b.heic"_qs}));

        const QString missing =
            failedSummary(u"The program's converter (veltria-convert-helper) is missing beside it. "
                          u"Install the program again."_qs);
        QCOMPARE(summaries(outcomes), QStringList({missing, missing}));
    }
};

QTEST_GUILESS_MAIN(TestHelperProcessConverter)
#include "tst_helperprocessconverter.moc"
