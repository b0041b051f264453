#include "batch/batchrunner.h"
#include "core/conversionerror.h"
#include "fakeconverter.h"
#include "steppedconverter.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>
#include <new>
#include <system_error>
#include <thread>

using PhotoFailures = QList<QPair<QString, std::exception_ptr>>;

namespace {

const QList<BatchInput> photos =
    photoInputs({u"/photos/a.heic"_qs, u"/photos/b.heic"_qs, u"/photos/c.heic"_qs});

QString jpeg(const QString &name) {
    return QDir::toNativeSeparators(u"/photos/"_qs + name);
}

/// Every report of `runner` as a line of text, in the order received, and the threads that
/// delivered them.
class Reports : public QObject {
public:
    explicit Reports(BatchRunner &runner) {
        connect(&runner, &BatchRunner::photoStarted, this,
                [this](int i) { add(u"started %1"_qs.arg(i)); });
        connect(&runner, &BatchRunner::photoWritten, this,
                [this](int i, const QString &path) { add(u"written %1 %2"_qs.arg(i).arg(path)); });
        connect(&runner, &BatchRunner::photoFailed, this,
                [this](int i, const QString &text) { add(u"failed %1 %2"_qs.arg(i).arg(text)); });
        connect(&runner, &BatchRunner::finished, this,
                [this](int converted, const QStringList &failures) {
                    add(u"finished %1 [%2]"_qs.arg(converted).arg(failures.join(u" | "_qs)));
                });
    }

    QStringList lines;
    QSet<QThread *> threads;

private:
    void add(const QString &line) {
        lines.append(line);
        threads.insert(QThread::currentThread());
    }
};

bool waitForFinished(BatchRunner &runner) {
    QSignalSpy finished(&runner, &BatchRunner::finished);
    return finished.wait(10000);
}

} // namespace

class TestBatchRunner : public QObject {
    Q_OBJECT

private slots:
    void reportsEachPhotoInOrder_data() {
        QTest::addColumn<PhotoFailures>("failures");
        QTest::addColumn<std::exception_ptr>("beginFailure");
        QTest::addColumn<QStringList>("reports");

        const QString systemError = QString::fromLocal8Bit(
            std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again))
                .what());

        QTest::newRow("all written")
            << PhotoFailures{} << std::exception_ptr{}
            << QStringList{u"started 0"_qs,    u"written 0 "_qs + jpeg(u"a.jpg"_qs),
                           u"started 1"_qs,    u"written 1 "_qs + jpeg(u"b.jpg"_qs),
                           u"started 2"_qs,    u"written 2 "_qs + jpeg(u"c.jpg"_qs),
                           u"finished 3 []"_qs};
        QTest::newRow("conversion error")
            << PhotoFailures{{u"b.heic"_qs,
                              std::make_exception_ptr(ConversionError(u"Unrecognised image"_qs))}}
            << std::exception_ptr{}
            << QStringList{u"started 0"_qs,
                           u"written 0 "_qs + jpeg(u"a.jpg"_qs),
                           u"started 1"_qs,
                           u"failed 1 b.heic: Unrecognised image"_qs,
                           u"started 2"_qs,
                           u"written 2 "_qs + jpeg(u"c.jpg"_qs),
                           u"finished 2 [b.heic: Unrecognised image]"_qs};
        // What a tile thread that cannot start throws.
        QTest::newRow("system error")
            << PhotoFailures{{u"a.heic"_qs,
                              std::make_exception_ptr(std::system_error(std::make_error_code(
                                  std::errc::resource_unavailable_try_again)))}}
            << std::exception_ptr{}
            << QStringList{u"started 0"_qs,
                           u"failed 0 a.heic: "_qs + systemError,
                           u"started 1"_qs,
                           u"written 1 "_qs + jpeg(u"b.jpg"_qs),
                           u"started 2"_qs,
                           u"written 2 "_qs + jpeg(u"c.jpg"_qs),
                           u"finished 2 [a.heic: "_qs + systemError + u"]"_qs};
        QTest::newRow("out of memory and an unknown throw")
            << PhotoFailures{{u"b.heic"_qs, std::make_exception_ptr(std::bad_alloc())},
                             {u"c.heic"_qs, std::make_exception_ptr(42)}}
            << std::exception_ptr{}
            << QStringList{u"started 0"_qs,
                           u"written 0 "_qs + jpeg(u"a.jpg"_qs),
                           u"started 1"_qs,
                           u"failed 1 b.heic: Not enough memory to convert this photo."_qs,
                           u"started 2"_qs,
                           u"failed 2 c.heic: Unexpected failure"_qs,
                           u"finished 1 [b.heic: Not enough memory to convert this photo. | "_qs
                           u"c.heic: Unexpected failure]"_qs};
        QTest::newRow("converter not ready")
            << PhotoFailures{}
            << std::make_exception_ptr(ConversionError(u"The helper did not start"_qs))
            << QStringList{u"started 0"_qs,
                           u"failed 0 a.heic: The helper did not start"_qs,
                           u"started 1"_qs,
                           u"failed 1 b.heic: The helper did not start"_qs,
                           u"started 2"_qs,
                           u"failed 2 c.heic: The helper did not start"_qs,
                           u"finished 0 [a.heic: The helper did not start | b.heic: The helper "
                           u"did not start | c.heic: The helper did not start]"_qs};
    }
    void reportsEachPhotoInOrder() {
        QFETCH(PhotoFailures, failures);
        QFETCH(std::exception_ptr, beginFailure);
        QFETCH(QStringList, reports);
        FakeConverter converter;
        for (const auto &[name, failure] : failures)
            converter.failPhoto(name, failure);
        converter.failBegin(beginFailure);
        BatchRunner runner(converter);
        Reports received(runner);

        runner.start(photos, {80});
        QVERIFY(runner.isRunning());
        QVERIFY(waitForFinished(runner));
        QVERIFY(!runner.isRunning());

        QCOMPARE(received.lines, reports);
        // Every report arrives on the runner's thread; every photo is converted on one other.
        QCOMPARE(received.threads, QSet<QThread *>{QThread::currentThread()});
        QCOMPARE(converter.threads().size(), 1);
        QVERIFY(!converter.threads().contains(QThread::currentThread()));
        const QStringList wholeBatch{u"begin"_qs, u"a.heic at 80"_qs, u"b.heic at 80"_qs,
                                     u"c.heic at 80"_qs, u"end"_qs};
        QCOMPARE(converter.calls(), beginFailure ? QStringList{u"begin"_qs} : wholeBatch);
    }

    // Paths that came with their failure (one that does not exist) fail in their turn, with
    // their own message even when the converter could not get ready, and are never converted.
    void inputsWithTheirFailureAreReportedInTurn_data() {
        QTest::addColumn<std::exception_ptr>("beginFailure");
        QTest::addColumn<QStringList>("reports");
        QTest::addColumn<QStringList>("calls");

        const QString missing = u"b.heic: Cannot open /photos/b.heic: No such file or directory"_qs;
        QTest::newRow("converter ready")
            << std::exception_ptr{}
            << QStringList{u"started 0"_qs,
                           u"written 0 "_qs + jpeg(u"a.jpg"_qs),
                           u"started 1"_qs,
                           u"failed 1 "_qs + missing,
                           u"started 2"_qs,
                           u"written 2 "_qs + jpeg(u"c.jpg"_qs),
                           u"finished 2 ["_qs + missing + u"]"_qs}
            << QStringList{u"begin"_qs, u"a.heic at 90"_qs, u"c.heic at 90"_qs, u"end"_qs};
        QTest::newRow("converter not ready")
            << std::make_exception_ptr(ConversionError(u"No helper"_qs))
            << QStringList{u"started 0"_qs,
                           u"failed 0 a.heic: No helper"_qs,
                           u"started 1"_qs,
                           u"failed 1 "_qs + missing,
                           u"started 2"_qs,
                           u"failed 2 c.heic: No helper"_qs,
                           u"finished 0 [a.heic: No helper | "_qs + missing +
                               u" | c.heic: No helper]"_qs}
            << QStringList{u"begin"_qs};
    }
    void inputsWithTheirFailureAreReportedInTurn() {
        QFETCH(std::exception_ptr, beginFailure);
        QFETCH(QStringList, reports);
        QFETCH(QStringList, calls);
        FakeConverter converter;
        converter.failBegin(beginFailure);
        BatchRunner runner(converter);
        Reports received(runner);
        QList<BatchInput> inputs = photos;
        inputs[1].failure = u"Cannot open /photos/b.heic: No such file or directory"_qs;

        runner.start(inputs, {90});
        QVERIFY(waitForFinished(runner));
        QCOMPARE(received.lines, reports);
        QCOMPARE(converter.calls(), calls);
    }

    void stopLetsThePhotoInProgressEnd() {
        FakeConverter fake;
        SteppedConverter converter(fake);
        BatchRunner runner(converter);
        Reports received(runner);
        connect(&runner, &BatchRunner::photoStarted, this, [&](int i) {
            if (i == 1)
                runner.stop();
            converter.allow();
        });

        runner.start(photos, {95});
        QVERIFY(waitForFinished(runner));
        QCOMPARE(received.lines, (QStringList{u"started 0"_qs, u"written 0 "_qs + jpeg(u"a.jpg"_qs),
                                              u"started 1"_qs, u"written 1 "_qs + jpeg(u"b.jpg"_qs),
                                              u"finished 2 []"_qs}));
        QCOMPARE(fake.calls(),
                 (QStringList{u"begin"_qs, u"a.heic at 95"_qs, u"b.heic at 95"_qs, u"end"_qs}));
    }

    void destroyingTheRunnerWaitsForThePhotoInProgress() {
        FakeConverter fake;
        SteppedConverter converter(fake);
        auto runner = std::make_unique<BatchRunner>(converter);
        QSignalSpy started(runner.get(), &BatchRunner::photoStarted);
        runner->start(photos, {95});
        QVERIFY(started.wait());

        // The first photo is held while the runner is destroyed, and let through a little later.
        std::thread release([&converter] {
            QThread::msleep(100);
            converter.allow();
        });
        runner.reset();
        release.join();
        QCOMPARE(fake.calls(), (QStringList{u"begin"_qs, u"a.heic at 95"_qs, u"end"_qs}));
    }

    void startWhileRunningStartsNothingAndTheNextBatchRuns() {
        FakeConverter converter;
        BatchRunner runner(converter);
        Reports received(runner);
        runner.start({photos[0]}, {70});
        runner.start({photos[1]}, {90});
        QVERIFY(waitForFinished(runner));
        runner.start({photos[2]}, {90});
        QVERIFY(waitForFinished(runner));

        QCOMPARE(received.lines,
                 (QStringList{u"started 0"_qs, u"written 0 "_qs + jpeg(u"a.jpg"_qs),
                              u"finished 1 []"_qs, u"started 0"_qs,
                              u"written 0 "_qs + jpeg(u"c.jpg"_qs), u"finished 1 []"_qs}));
        QCOMPARE(converter.calls(), (QStringList{u"begin"_qs, u"a.heic at 70"_qs, u"end"_qs,
                                                 u"begin"_qs, u"c.heic at 90"_qs, u"end"_qs}));
    }
};

QTEST_GUILESS_MAIN(TestBatchRunner)
#include "tst_batchrunner.moc"
