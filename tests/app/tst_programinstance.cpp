#include "programinstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileOpenEvent>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

// Starts of the program while it runs: each hands its paths to the running one and ends. The
// other starts are played by threads, which claim as another process would, while the running
// one's event loop answers them.

namespace {

/// The files of the file-open events the application has been sent since it was made.
class OpenEvents : public QObject {
public:
    OpenEvents() { QCoreApplication::instance()->installEventFilter(this); }
    QStringList files;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::FileOpen)
            files.append(static_cast<QFileOpenEvent *>(event)->file());
        return QObject::eventFilter(watched, event);
    }
};

/// Claims under `name` with `paths` on a thread of its own, as a second start would.
class Start {
public:
    Start(const QString &name, const QStringList &paths)
        : _thread([this, name, paths] {
            ProgramInstance instance(name);
            _first = instance.claim(paths);
            _done = true;
        }) {}
    ~Start() { _thread.join(); }

    bool done() const { return _done; }
    bool first() const { return _first; }

private:
    std::atomic<bool> _done = false;
    std::atomic<bool> _first = false;
    std::thread _thread;
};

} // namespace

class TestProgramInstance : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> temp;
    QString name;

private slots:
    void init() {
        QVERIFY(temp.emplace().isValid());
        name = QDir(temp->path()).filePath(u"instance"_qs);
    }

    void laterStartsHandTheirPathsToTheFirst_data() {
        QTest::addColumn<int>("starts");
        QTest::newRow("one") << 1;
        // Explorer starts the program once for each of many selected photos, all at once.
        QTest::newRow("many at once") << 8;
    }
    void laterStartsHandTheirPathsToTheFirst() {
        QFETCH(int, starts);
        OpenEvents events;
        ProgramInstance running(name);
        QVERIFY(running.claim({}));

        std::vector<std::unique_ptr<Start>> others;
        QStringList expected;
        for (int i = 0; i < starts; ++i) {
            const QString path = QDir(temp->path()).filePath(u"IMG_%1.heic"_qs.arg(i));
            others.push_back(std::make_unique<Start>(name, QStringList{path}));
            expected.append(path);
        }
        QTRY_VERIFY(std::all_of(others.begin(), others.end(),
                                [](const auto &start) { return start->done(); }));
        for (const auto &start : others)
            QVERIFY(!start->first());
        QTRY_COMPARE(events.files.size(), starts);
        events.files.sort();
        expected.sort();
        QCOMPARE(events.files, expected);
    }

    void pathsArriveAbsoluteAndWhole() {
        OpenEvents events;
        ProgramInstance running(name);
        QVERIFY(running.claim({}));
        const QStringList given{u"photo.heic"_qs, u"Ünï 😀 folder/IMG 1.HIF"_qs,
                                QString(5000, u'x') + u".heic"_qs};
        const Start second(name, given);
        QTRY_VERIFY(second.done());
        QVERIFY(!second.first());
        QStringList absolute;
        for (const QString &path : given)
            absolute.append(QDir::current().absoluteFilePath(path));
        QTRY_COMPARE(events.files, absolute);
    }

    void startWithNothingToHandOverStillEnds() {
        OpenEvents events;
        ProgramInstance running(name);
        QVERIFY(running.claim({u"first.heic"_qs}));
        const Start second(name, {});
        QTRY_VERIFY(second.done());
        QVERIFY(!second.first());
        QVERIFY(events.files.isEmpty());
    }

    // A program that crashed left its socket behind; nobody answers there.
    void aCrashedProgramsLeftoverIsTakenOver() {
        QFile leftover(name);
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();
        ProgramInstance next(name);
        QVERIFY(next.claim({}));
        const Start second(name, {u"a.heic"_qs});
        QTRY_VERIFY(second.done());
        QVERIFY(!second.first());
    }

    void aMessageWithoutEndIsCutOff() {
        OpenEvents events;
        ProgramInstance running(name);
        QVERIFY(running.claim({}));
        QLocalSocket stranger;
        stranger.connectToServer(name);
        QVERIFY(stranger.waitForConnected());
        stranger.write(QByteArray(5 << 20, 'x'));
        QTRY_COMPARE(stranger.state(), QLocalSocket::UnconnectedState);
        QVERIFY(events.files.isEmpty());
        // The program still takes the next start's paths.
        const Start second(name, {u"b.heic"_qs});
        QTRY_VERIFY(second.done());
        QVERIFY(!second.first());
        QTRY_COMPARE(events.files.size(), 1);
    }
};

QTEST_MAIN(TestProgramInstance)
#include "tst_programinstance.moc"
