#include "jpegcheck.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <limits>
#include <optional>

// A conversion killed at any moment leaves its photo's JPEG whole or not at all: the program is
// stopped (SIGKILL on Unix) at random moments while it writes the JPEG of a large photo, which it
// encodes as it writes it, flushes and names, and no JPEG that fails to decode completely may be
// left, nor any other file but hidden partial ones. (Stopped before that, it has made no file.)

namespace {

constexpr int kills = 20;
const QSize photoSize{4032, 3024}; // 12 MP

// A photo of noise, so that its JPEG is large and takes long to write; stored uncompressed (BMP),
// which is quick to make.
void writeNoisyPhoto(const QString &path) {
    QImage image(photoSize, QImage::Format_RGB888);
    QRandomGenerator random(18);
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<quint32 *>(image.scanLine(y));
        random.fillRange(row, image.bytesPerLine() / 4);
    }
    if (!image.save(path, "BMP"))
        qFatal("Cannot write %s", qPrintable(path));
}

} // namespace

class TestKilledConversion : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_dir.emplace().isValid());
        // Named as a HEIC, as photos from a phone come.
        m_input = m_dir->filePath(u"IMG.heic"_qs);
        writeNoisyPhoto(m_input);
    }

    void killedWhileWriting_data() {
        QTest::addColumn<QStringList>("way");
        QTest::newRow("system's way") << QStringList();
        QTest::newRow("hidden") << QStringList{u"--hidden"_qs};
    }
    void killedWhileWriting() {
        QFETCH(QStringList, way);
        const bool hidden = !way.isEmpty();
        const QStringList arguments = QStringList{m_input} + way;

        // How long the write takes, from the moment the JPEG's file is made (the fastest of three
        // runs), to spread the kills over it.
        qint64 writing = std::numeric_limits<qint64>::max();
        for (int run = 0; run < 3; ++run) {
            QProcess whole;
            whole.start(QStringLiteral(CONVERT_ONE), arguments);
            QVERIFY(waitForWriting(whole));
            QElapsedTimer timer;
            timer.start();
            QVERIFY(whole.waitForFinished(600'000));
            writing = std::min(writing, timer.elapsed());
            QCOMPARE(whole.exitCode(), 0);
            QVERIFY(clearOutputs().isEmpty());
        }

        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("The write takes %lld ms; kill moments from seed %u", writing, seed);
        QRandomGenerator random(seed);
        int killed = 0;
        int leftPartial = 0;
        for (int kill = 0; kill < kills; ++kill) {
            // One moment in each twentieth of the write and a little after.
            const qint64 delay =
                qint64((kill + random.generateDouble()) * double(writing) * 1.1 / kills);
            QProcess child;
            child.start(QStringLiteral(CONVERT_ONE), arguments);
            QVERIFY(waitForWriting(child));
            if (!child.waitForFinished(int(delay))) {
                child.kill();
                QVERIFY(child.waitForFinished());
                ++killed;
            }
            const QStringList partials = hiddenPartials();
            leftPartial += partials.isEmpty() ? 0 : 1;
            for (const QString &partial : partials)
                QVERIFY(QFile::remove(m_dir->filePath(partial)));
            const QString failure = clearOutputs();
            QVERIFY2(failure.isEmpty(),
                     qPrintable(u"killed %1 ms into the write: %2"_qs.arg(delay).arg(failure)));
        }
        qInfo("%d of %d conversions were killed while writing; %d left a hidden partial file",
              killed, kills, leftPartial);
        // The kills must have fallen where a JPEG is half-written, or the test proves nothing.
        QVERIFY(killed > 0);
        if (hidden)
            QVERIFY(leftPartial > 0);
    }

private:
    // Waits until `child` says that it makes the JPEG's file.
    static bool waitForWriting(QProcess &child) {
        while (!child.canReadLine()) {
            if (!child.waitForReadyRead(600'000))
                return false;
        }
        // Windows ends the line with "\r\n".
        return child.readLine().trimmed() == "writing";
    }

    // Checks that every file but the photo and hidden partial files is a JPEG that decodes
    // completely, and removes it. Returns what is wrong, or nothing.
    QString clearOutputs() const {
        QStringList wrong;
        const QStringList files = QDir(m_dir->path()).entryList(QDir::Files, QDir::Name);
        for (const QString &name : files) {
            if (name == u"IMG.heic"_qs)
                continue;
            const QString path = m_dir->filePath(name);
            const QString failure =
                name.endsWith(u".jpg"_qs) ? jpegDecodeFailure(path) : u"not a JPEG"_qs;
            if (!failure.isEmpty())
                wrong.append(name + u": "_qs + failure);
            QFile::remove(path);
        }
        return wrong.join(u"; "_qs);
    }

    QStringList hiddenPartials() const {
        return QDir(m_dir->path())
            .entryList({u".IMG.jpg.partial-*"_qs}, QDir::Files | QDir::Hidden | QDir::System);
    }

    std::optional<QTemporaryDir> m_dir;
    QString m_input;
};

QTEST_GUILESS_MAIN(TestKilledConversion)
#include "tst_killedconversion.moc"
