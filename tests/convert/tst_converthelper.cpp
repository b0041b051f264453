// The program's own helper, veltria-convert-helper: what it answers, the folders it may use, and
// HelperProcessConverter driving it while a preloaded library makes libheif's decoding crash,
// hang or run out of memory.

#include "core/addresssanitizer.h"
#include "heicfixture.h"
#include "helperenvironment.h"
#include "isolation/helpermessage.h"
#include "isolation/helperprocessconverter.h"
#include "photobatch.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <sys/resource.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/landlock.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

using namespace std::chrono_literals;

namespace {

const QString helperPath = builtConvertHelper();

// The helper started with `arguments`, its standard error the test's.
std::unique_ptr<QProcess> startHelper(const QStringList &arguments) {
    auto helper = std::make_unique<QProcess>();
    helper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper->start(helperPath, arguments);
    if (!helper->waitForStarted())
        qFatal("Cannot start %s: %s", qPrintable(helperPath), qPrintable(helper->errorString()));
    return helper;
}

// Hands `requests` to a helper started with `arguments` and returns its answers.
QList<HelperMessage> answersTo(const QStringList &arguments, const QList<HelperMessage> &requests) {
    const std::unique_ptr<QProcess> helper = startHelper(arguments);
    for (const HelperMessage &request : requests)
        helper->write(request.line());
    helper->closeWriteChannel();
    if (!helper->waitForFinished(120'000) || helper->exitCode() != 0)
        qFatal("The helper did not end well");
    QList<HelperMessage> answers;
    while (helper->canReadLine()) {
        const std::optional<HelperMessage> answer = HelperMessage::parse(helper->readLine());
        if (!answer)
            qFatal("The helper answered something that is not a message");
        answers.append(*answer);
    }
    return answers;
}

// Hands `photos` to a helper started with `arguments`, one request each, and returns its
// answers.
QList<HelperMessage> answersOf(const QStringList &arguments, const QStringList &photos) {
    QList<HelperMessage> requests;
    for (const QString &photo : photos)
        requests.append({HelperMessage::Kind::Convert, 90, photo.toUtf8()});
    return answersTo(arguments, requests);
}

// Whether process `pid` runs below a program's normal priority.
bool runsBelowNormalPriority(qint64 pid) {
#ifdef Q_OS_WIN
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return false;
    const DWORD priority = GetPriorityClass(process);
    CloseHandle(process);
    return priority == BELOW_NORMAL_PRIORITY_CLASS || priority == IDLE_PRIORITY_CLASS;
#else
    return getpriority(PRIO_PROCESS, id_t(pid)) > 0;
#endif
}

bool haveLandlock() {
#ifdef Q_OS_LINUX
    return syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) > 0;
#else
    return false;
#endif
}

} // namespace

class TestConvertHelper : public QObject {
    Q_OBJECT

private slots:
    void convertsWhateverThePathHolds_data() {
        QTest::addColumn<QString>("name");

        QTest::newRow("plain") << u"IMG_0001.heic"_qs;
        QTest::newRow("blanks") << u"my photo .heic"_qs;
#ifdef Q_OS_UNIX
        // Unix file systems take them as any other character; Windows takes none in a name.
        QTest::newRow("line break") << u"two\nlines.heic"_qs;
        QTest::newRow("other control characters") << u"tab\tescape\x1b delete\x7f c1\u0085.heic"_qs;
#endif
        QTest::newRow("percent signs") << u"100% %41 %.heic"_qs;
        QTest::newRow("beyond ASCII") << u"Ünïcödé 😀 写真.heic"_qs;
    }

    void convertsWhateverThePathHolds() {
        QFETCH(QString, name);
        const QTemporaryDir folder;
        const QString photo = folder.filePath(name);
        writeHeic(photo);
        HelperProcessConverter converter(helperPath);

        const QList<PhotoOutcome> outcomes = convertBatch(converter, {photo});

        const QString jpeg = folder.filePath(QFileInfo(name).completeBaseName() + u".jpg"_qs);
        QCOMPARE(summaries(outcomes), QStringList{QFileInfo(jpeg).fileName()});
        QCOMPARE(outcomes[0].jpeg, QDir::toNativeSeparators(jpeg));
        QCOMPARE(QImage(jpeg).size(), HeicFixture().size);
    }

    // Requests the program never sends are refused before anything is read or written: a path
    // with a NUL, which the system would cut short there, or with bytes that aren't UTF-8, which
    // would name another file; a quality out of range.
    void refusesWhatTheProgramNeverSends_data() {
        QTest::addColumn<QByteArray>("name"); // in the folder of the photos "p" and "p\uFFFD.heic"
        QTest::addColumn<int>("quality");
        QTest::addColumn<bool>("refused");

        QTest::newRow("a sound request") << QByteArray("p") << 90 << false;
        QTest::newRow("a NUL in the path") << QByteArray("p\0_2", 4) << 90 << true;
        QTest::newRow("a NUL at the path's end") << QByteArray("p\0", 2) << 90 << true;
        QTest::newRow("bytes that aren't UTF-8") << QByteArray("p\xff.heic") << 90 << true;
        for (const int quality : {0, 1, 49, 101})
            QTest::addRow("quality %d", quality) << QByteArray("p") << quality << true;
    }
    void refusesWhatTheProgramNeverSends() {
        QFETCH(QByteArray, name);
        QFETCH(int, quality);
        QFETCH(bool, refused);
        const QTemporaryDir folder;
        writeHeic(folder.filePath(u"p"_qs));
        writeHeic(folder.filePath(u"p\uFFFD.heic"_qs));
        const QStringList photos = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);

        const QList<HelperMessage> answers =
            answersTo({}, {{HelperMessage::Kind::Convert, quality,
                            QFile::encodeName(folder.path()) + '/' + name}});

        const QStringList entries = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        if (refused) {
            QCOMPARE(answers.size(), 0);
            QCOMPARE(entries, photos);
            return;
        }
        QCOMPARE(answers.size(), 3);
        QCOMPARE(answers[2].kind, HelperMessage::Kind::Written);
        QStringList converted = photos + QStringList{u"p.jpg"_qs};
        converted.sort();
        QCOMPARE(entries, converted);
    }

    void declaresThePhotosSize_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("pixels");

        QTest::newRow("one image") << makeHeic({.size = {96, 64}}) << qint64(96 * 64);
        QTest::newRow("turned") << makeHeic({.size = {64, 96}, .rotation = 90}) << qint64(96 * 64);
        QTest::newRow("a grid of tiles")
            << makeHeic({.size = {256, 128}, .tile = {64, 64}}) << qint64(256 * 128);
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            QImage(30, 20, QImage::Format_RGB32).save(&buffer, "PNG");
        }
        QTest::newRow("a PNG by another name") << png << qint64(30 * 20);
        QTest::newRow("not a photo") << QByteArray("no photo here") << qint64(0);
    }

    void declaresThePhotosSize() {
        QFETCH(QByteArray, content);
        QFETCH(qint64, pixels);
        const QTemporaryDir folder;
        const QString photo = folder.filePath(u"photo.heic"_qs);
        writeFixture(photo, content);

        const QList<HelperMessage> answers = answersOf({}, {photo});

        QCOMPARE(answers.size(), 3);
        QCOMPARE(answers[0].kind, HelperMessage::Kind::Started);
        QCOMPARE(answers[1].kind, HelperMessage::Kind::Pixels);
        QCOMPARE(answers[1].number, pixels);
        QCOMPARE(answers[2].kind,
                 pixels > 0 ? HelperMessage::Kind::Written : HelperMessage::Kind::Failed);
    }

    void readsAndWritesOnlyInItsFolder() {
        if (!haveLandlock())
            QSKIP("The system offers no Landlock.");
        const QTemporaryDir folder;
        const QString inside = folder.filePath(u"inside/photo.heic"_qs);
        const QString outside = folder.filePath(u"outside/photo.heic"_qs);
        QDir().mkpath(QFileInfo(inside).path());
        QDir().mkpath(QFileInfo(outside).path());
        writeHeic(inside);
        writeHeic(outside);

        // The first photo's folder is the helper's.
        const QList<HelperMessage> answers = answersOf({}, {inside, outside});

        QCOMPARE(answers.size(), 6);
        QCOMPARE(answers[2].kind, HelperMessage::Kind::Written);
        QCOMPARE(answers[5].kind, HelperMessage::Kind::Failed);
        QVERIFY2(answers[5].text.contains("Permission denied"), answers[5].text.constData());
        QVERIFY(!QFileInfo::exists(folder.filePath(u"outside/photo.jpg"_qs)));
        QVERIFY(QFileInfo::exists(folder.filePath(u"inside/photo.jpg"_qs)));
    }

    void photosFromSeveralFolders() {
#ifndef Q_OS_UNIX
        QSKIP("Links are made here as Unix makes them.");
#endif
        const QTemporaryDir folder;
        for (const QString &name : {u"one"_qs, u"two"_qs, u"elsewhere"_qs})
            QDir(folder.path()).mkdir(name);
        writeHeic(folder.filePath(u"one/a.heic"_qs));
        writeHeic(folder.filePath(u"elsewhere/b.heic"_qs));
        QVERIFY(QFile::link(folder.filePath(u"elsewhere/b.heic"_qs),
                            folder.filePath(u"one/link.heic"_qs)));
        writeHeic(folder.filePath(u"two/c.heic"_qs));
        HelperProcessConverter converter(helperPath);

        const QList<PhotoOutcome> outcomes = convertBatch(
            converter, {folder.filePath(u"one/a.heic"_qs), folder.filePath(u"one/link.heic"_qs),
                        folder.filePath(u"two/c.heic"_qs)});

        QCOMPARE(summaries(outcomes), QStringList({u"a.jpg"_qs, u"link.jpg"_qs, u"c.jpg"_qs}));
        QVERIFY(QFileInfo(folder.filePath(u"one/link.jpg"_qs)).isFile());
    }

    void survivesFaultyDecoder_data() {
        if (!canFakeDecodeFaults())
            QSKIP(noFakeDecodeFaults);
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QString>("failure");

        QTest::newRow("decoding crashes") << QByteArray("crash") << decoderStoppedText;
        QTest::newRow("decoding never returns") << QByteArray("hang") << decoderStoppedText;
        QTest::newRow("decoding fails with bytes that are no text")
            << QByteArray("garble")
            << u"The photo could not be converted, and the decoder gave no readable reason."_qs;
    }

    void survivesFaultyDecoder() {
        QFETCH(QByteArray, mode);
        QFETCH(QString, failure);
        const QTemporaryDir folder;
        const QStringList photos{folder.filePath(u"a.heic"_qs), folder.filePath(u"b.heic"_qs)};
        writeHeic(photos[0]);
        // Decoded by ffmpeg's decoder itself rather than through libheif.
        writeHeic(photos[1], {.bitDepth = 10});
        QElapsedTimer batch;

        QList<PhotoOutcome> outcomes;
        {
            // Set before any helper starts, and kept until the last has ended.
            const ScopedEnvironment faulty = faultyDecoding(mode);
            HelperProcessConverter converter(helperPath);
            batch.start();
            outcomes = convertBatch(converter, photos);
        }

        QCOMPARE(summaries(outcomes),
                 QStringList({failedSummary(failure), failedSummary(failure)}));
        QVERIFY2(batch.elapsed() < 90'000, qPrintable(u"%1 ms"_qs.arg(batch.elapsed())));
        QVERIFY(!QFileInfo::exists(folder.filePath(u"a.jpg"_qs)));
        // The same photos convert with a sound decoder.
        HelperProcessConverter converter(helperPath);
        QCOMPARE(summaries(convertBatch(converter, photos)),
                 QStringList({u"a.jpg"_qs, u"b.jpg"_qs}));
    }

    // So that the window answers at once while photos convert on every core.
    void convertsBelowTheProgramsPriority() {
        const std::unique_ptr<QProcess> helper = startHelper({});
        QTRY_VERIFY(runsBelowNormalPriority(helper->processId()));
        helper->closeWriteChannel();
        QVERIFY(helper->waitForFinished());
    }

    void runningOutOfMemoryFailsThePhoto() {
        if (!canFakeDecodeFaults())
            QSKIP(noFakeDecodeFaults);
#ifdef VELTRIA_ADDRESS_SANITIZER
        QSKIP("AddressSanitizer's shadow memory leaves no room for an address-space limit.");
#endif
        const QTemporaryDir folder;
        const QString photo = folder.filePath(u"a.heic"_qs);
        writeHeic(photo);
        QList<PhotoOutcome> outcomes;
        {
            const ScopedEnvironment faulty = faultyDecoding("hog");
            HelperProcessConverter converter(helperPath, {u"--memory-limit"_qs, u"1024"_qs});
            outcomes = convertBatch(converter, {photo});
        }

        QCOMPARE(outcomes.size(), 1);
        QVERIFY2(outcomes[0].failure.contains(u"Test decoder: out of memory"_qs),
                 qPrintable(outcomes[0].summary()));
    }
};

QTEST_GUILESS_MAIN(TestConvertHelper)
#include "tst_converthelper.moc"
