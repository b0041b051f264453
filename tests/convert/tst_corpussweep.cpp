#include "core/heifpointers.h"
#include "heif/libheifinit.h"
#include "jpeg/exif.h"
#include "jpeg/jpegsegment.h"
#include "photoconversion.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

// Every file of the shared corpus (real photos, conformance files, libheif's fuzz cases, AVIF,
// broken files), converted in a temporary copy: it either becomes a JPEG that decodes, at the
// size a HEIF reader displays it, or fails with a message and leaves no file. Which of the two is
// expected comes from the libraries themselves: libheif for HEIF content, Qt for the rest.

namespace {

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the conversion should give: a JPEG of this size, or a failure (nothing).
struct Expectation {
    std::optional<QSize> size;
    QString failurePart{}; ///< to be found in the failure's message, when one is certain
};

// libheif's own verdict, when it reads the file: its primary image decodes, at the handle's
// size (rotation, mirroring and cropping applied), and its EXIF block fits into one JPEG segment.
std::optional<Expectation> libheifVerdict(const QByteArray &content) {
    HeifContextPtr context(heif_context_alloc());
    if (heif_context_read_from_memory_without_copy(context.get(), content.data(),
                                                   size_t(content.size()), nullptr)
            .code != heif_error_Ok) {
        return {};
    }
    heif_image_handle *primary = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &primary).code != heif_error_Ok)
        return Expectation{};
    const HeifImageHandlePtr handle(primary);
    heif_image *decoded = nullptr;
    if (heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                          nullptr)
            .code != heif_error_Ok) {
        return Expectation{};
    }
    heif_image_release(decoded);

    heif_item_id exif = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "Exif", &exif, 1) == 1) {
        QByteArray item(qsizetype(heif_image_handle_get_metadata_size(handle.get(), exif)), '\0');
        if (heif_image_handle_get_metadata(handle.get(), exif, item.data()).code == heif_error_Ok &&
            exifPayloadFromHeifItem(item).size() > maxSegmentPayloadSize) {
            return Expectation{{}, u"EXIF"_qs};
        }
    }
    return Expectation{QSize(heif_image_handle_get_width(handle.get()),
                             heif_image_handle_get_height(handle.get()))};
}

// Not a HEIF file to libheif: then Qt's readers decide.
Expectation expectationFor(const QByteArray &content) {
    if (const std::optional<Expectation> verdict = libheifVerdict(content))
        return *verdict;
    const QImage image = QImage::fromData(content);
    return image.isNull() ? Expectation{} : Expectation{image.size()};
}

} // namespace

class TestCorpusSweep : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        m_corpus = qEnvironmentVariable("VELTRIA_CORPUS");
        if (m_corpus.isEmpty() || !QFileInfo(m_corpus).isDir()) {
            QSKIP(qPrintable(u"No corpus folder at VELTRIA_CORPUS (\"%1\"): the sweep over real "
                             u"files needs ../shared/corpus."_qs.arg(m_corpus)));
        }
        QVERIFY(initialiseLibheif().code == heif_error_Ok);
    }
    void init() { QVERIFY(m_dir.emplace().isValid()); }
    void cleanup() { m_dir.reset(); }

    void convertsOrFailsCleanly_data() {
        QTest::addColumn<QString>("file");
        QStringList files;
        for (QDirIterator it(m_corpus, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            files.append(QDir(m_corpus).relativeFilePath(it.next()));
        files.sort();
        for (const QString &file : files)
            QTest::newRow(qPrintable(file)) << file;
    }
    void convertsOrFailsCleanly() {
        QFETCH(QString, file);
        const QByteArray content = readFile(QDir(m_corpus).filePath(file));
        const QString input = m_dir->filePath(QFileInfo(file).fileName());
        QVERIFY(QFile::copy(QDir(m_corpus).filePath(file), input));
        const Expectation expected = expectationFor(content);

        QElapsedTimer timer;
        timer.start();
        std::optional<QString> output;
        QString failure;
        try {
            output = convertPhoto(input, {90});
        } catch (const ConversionError &error) {
            failure = error.message();
        }
        const qint64 elapsed = timer.elapsed();

        if (output) {
            const QImage jpeg = QImage(*output, "JPEG");
            qInfo("converted to %dx%d in %lld ms", jpeg.width(), jpeg.height(), elapsed);
            QVERIFY2(expected.size, "converted a file that libheif or Qt can't decode");
            QCOMPARE(jpeg.size(), *expected.size);
            QCOMPARE(entries(),
                     (QStringList{QFileInfo(input).fileName(), QFileInfo(*output).fileName()}));
        } else {
            qInfo("failed in %lld ms: %s", elapsed, qPrintable(failure));
            QVERIFY2(!failure.trimmed().isEmpty(), "a failure without a message");
            QVERIFY2(!failure.contains(u"Unknown error"_qs), qPrintable(failure));
            QVERIFY2(!expected.size, qPrintable(u"libheif or Qt decodes it: "_qs + failure));
            QVERIFY2(failure.contains(expected.failurePart), qPrintable(failure));
            QCOMPARE(entries(), QStringList{QFileInfo(input).fileName()});
        }
        // A bound for hangs is the test's CTest timeout; slowness is only reported.
        if (elapsed > 60000)
            qWarning("took %lld s", elapsed / 1000);
    }

private:
    QStringList entries() const {
        return QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }

    QString m_corpus;
    std::optional<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestCorpusSweep)
#include "tst_corpussweep.moc"
