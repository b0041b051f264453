#include "fakedialogs.h"
#include "heicconverter.h"
#include "heicfixture.h"
#include "jpegsegments.h"
#include "qualityslider.h"
#include "recordinglauncher.h"
#include "resultslist.h"
#include "testmounts.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace std::chrono_literals;

namespace {

QString rowText(const ResultsList *list, int row) {
    return list->item(row)->text();
}

QStringList rowTexts(const ResultsList *list) {
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts.append(rowText(list, row));
    return texts;
}

QColor textColour(const QLabel *label) {
    return label->palette().color(QPalette::WindowText);
}

// What becomes of a chosen file before its turn comes.
enum class InputChange { Deleted, Folder, Garbage, Emptied };

void change(const QString &path, InputChange change) {
    QFile file(path);
    bool done = false;
    switch (change) {
    case InputChange::Deleted:
        done = file.remove();
        break;
    case InputChange::Folder:
        done = file.remove() && QDir().mkdir(path);
        break;
    case InputChange::Garbage:
        done = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write("no photo any more") > 0;
        break;
    case InputChange::Emptied:
        done = file.resize(0);
        break;
    }
    if (!done)
        qFatal("Cannot change %s", qPrintable(path));
}

} // namespace

class TestHeicConverter : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tempDir;
    QDir dir;
    FakeDialogs dialogs;
    RecordingLauncher launcher;
    std::unique_ptr<HEICConverter> window;

    template <typename T> T *child(const char *name) {
        T *found = window->findChild<T *>(QString::fromLatin1(name));
        Q_ASSERT(found);
        return found;
    }

    QString photo(const QString &name) {
        const QString path = dir.filePath(name);
        writeHeic(path);
        return path;
    }

    QString garbage(const QString &name) {
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("not a photo at all");
        return path;
    }

    void open(bool libsAvailable = true) {
        window = std::make_unique<HEICConverter>(libsAvailable, dialogs, launcher, 0ms);
    }

    /// The status line and the one message box that end a batch.
    void checkOutcome(const QString &status, const QColor &colour, MessageKind kind,
                      const QString &title) {
        const auto *label = child<QLabel>("status_label");
        QCOMPARE(label->text(), status);
        QCOMPARE(textColour(label), colour);
        QCOMPARE(dialogs.messages.size(), 1);
        QCOMPARE(dialogs.messages[0].kind, kind);
        QCOMPARE(dialogs.messages[0].title, title);
    }

    void runBatch(const QStringList &paths) {
        dialogs.fileChoices.append(paths);
        QTest::mouseClick(child<QPushButton>("files_btn"), Qt::LeftButton);
    }

private slots:
    void init() {
        tempDir = std::make_unique<QTemporaryDir>();
        QVERIFY(tempDir->isValid());
        dir.setPath(tempDir->path());
        dialogs = FakeDialogs{};
        launcher.launches.clear();
        open();
    }
    void cleanup() { window.reset(); }

    void startsIdleWithTheFixedLayout() {
        QCOMPARE(window->windowTitle(), u"Veltria HEIC Converter v1.0.0"_qs);
        QCOMPARE(window->centralWidget()->size(), QSize(580, 500));
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QVERIFY(!child<QWidget>("file_list_frame")->isVisible());
        QVERIFY(!child<QProgressBar>("progress")->isVisible());
        QCOMPARE(child<QLabel>("status_label")->text(), QString());
        QCOMPARE(child<QLabel>("quality_value_label")->text(), u"95%"_qs);
        QVERIFY(child<QPushButton>("files_btn")->isEnabled());
        QCOMPARE(child<QWidget>("slider_canvas")->cursor().shape(), Qt::ArrowCursor);
    }

    void missingLibrariesDisableConversionOnly() {
        open(false);
        QVERIFY(!child<QPushButton>("files_btn")->isEnabled());
        QVERIFY(child<QPushButton>("files_btn")->styleSheet().contains(u"#a0aec0"_qs));
        const auto *status = child<QLabel>("status_label");
        QCOMPARE(status->text(), u"⚠️ Missing libraries. Please reinstall."_qs);
        QCOMPARE(textColour(status), QColor(u"#e53e3e"_qs));
        window->menuBar()->actions().at(1)->menu()->actions().at(0)->trigger();
        QCOMPARE(dialogs.messages.size(), 1);
    }

    void menuAboutAndExit() {
        const QList<QAction *> menus = window->menuBar()->actions();
        QCOMPARE(menus.size(), 2);
        QCOMPARE(menus[0]->text(), u"File"_qs);
        QCOMPARE(menus[1]->text(), u"Help"_qs);
        menus[1]->menu()->actions().at(0)->trigger();
        QCOMPARE(dialogs.messages.size(), 1);
        const QStringList about = dialogs.messages[0].text.split(u'\n');
        QCOMPARE(about.size(), 6);
        QVERIFY(about[2].isEmpty() && about[4].isEmpty());
        QVERIFY(about[5].contains(u"©"_qs));

        QVERIFY(window->isVisible());
        menus[0]->menu()->actions().at(0)->trigger();
        QVERIFY(!window->isVisible());
    }

    void cancelledDialogChangesNothing() {
        runBatch({});
        QCOMPARE(dialogs.lastFileDialogTitle, u"Select HEIC Photos to Convert"_qs);
        QCOMPARE(dialogs.lastFilters, (QStringList{u"HEIC Photos (*.heic *.HEIC *.heif *.HEIF)"_qs,
                                                   u"All Files (*.*)"_qs}));
        QVERIFY(dialogs.messages.isEmpty());
        QVERIFY(!child<QWidget>("file_list_frame")->isVisible());
        QCOMPARE(window->centralWidget()->height(), 500);
        QCOMPARE(child<QLabel>("status_label")->text(), QString());
    }

    void selectionWithoutHeicOnlyWarns() {
        runBatch({dir.filePath(u"a.jpg"_qs), dir.filePath(u"b.png"_qs)});
        QCOMPARE(dialogs.messages.size(), 1);
        QCOMPARE(dialogs.messages[0].kind, MessageKind::Warning);
        QCOMPARE(dialogs.messages[0].title, u"No HEIC Files"_qs);
        QCOMPARE(dialogs.messages[0].text, u"Please select HEIC photo files."_qs);
        QVERIFY(!child<QWidget>("file_list_frame")->isVisible());
    }

    void mixedSelectionConvertsOnlyHeic() {
        const QString jpeg = dir.filePath(u"holiday.jpg"_qs);
        QVERIFY(QImage(8, 8, QImage::Format_RGB32).save(jpeg));
        runBatch({photo(u"one.HEIC"_qs), jpeg, photo(u"two.Heif"_qs)});

        const auto *list = child<ResultsList>("file_listbox");
        QCOMPARE(rowTexts(list), (QStringList{u"✅ one.jpg"_qs, u"✅ two.jpg"_qs}));
        QVERIFY(!QFile::exists(dir.filePath(u"holiday_1.jpg"_qs)));
        checkOutcome(u"✅ Successfully converted 2 photo(s) at 95% quality!"_qs,
                     QColor(u"#B28E30"_qs), MessageKind::Information, u"Success!"_qs);
        QVERIFY(!child<QProgressBar>("progress")->isVisible());
        QVERIFY(child<QPushButton>("files_btn")->isEnabled());
        QCOMPARE(child<QWidget>("slider_canvas")->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(child<QLabel>("folder_label")->text().startsWith(u"📁 "_qs));
    }

    void partialSuccessMarksEachRow() {
        const QStringList files{photo(u"a.heic"_qs), garbage(u"b.heic"_qs), photo(u"c.heic"_qs),
                                garbage(u"d.heic"_qs), photo(u"e.heic"_qs)};
        // A JPEG already beside c.heic: its result takes the next free name.
        QVERIFY(QImage(4, 4, QImage::Format_RGB32).save(dir.filePath(u"c.jpg"_qs)));
        runBatch(files);

        const auto *list = child<ResultsList>("file_listbox");
        QCOMPARE(rowTexts(list), (QStringList{u"✅ a.jpg"_qs, u"❌ b.heic"_qs, u"✅ c_1.jpg"_qs,
                                              u"❌ d.heic"_qs, u"✅ e.jpg"_qs}));
        checkOutcome(u"⚠️ Converted 3, 2 failed."_qs, QColor(u"#8B7024"_qs),
                     MessageKind::Warning, u"Partial Success"_qs);
        QCOMPARE(dialogs.messages[0].text, u"Converted 3 photo(s).\n2 failed."_qs);
        QVERIFY(!QFile::exists(dir.filePath(u"b.jpg"_qs)));
    }

    void allFailingShowsTheFirstFailure() {
        runBatch({garbage(u"x.heic"_qs), garbage(u"y.heic"_qs)});
        checkOutcome(u"❌ Conversion failed."_qs, QColor(u"#e53e3e"_qs), MessageKind::Error,
                     u"Failed"_qs);
        QVERIFY(dialogs.messages[0].text.startsWith(u"Could not convert photos.\nx.heic: "_qs));
        QVERIFY(dialogs.messages[0].text.size() > u"Could not convert photos.\nx.heic: "_qs.size());
    }

    void windowGrowsOnceToTheBatchHeight() {
        const int frameHeight = window->height() - window->centralWidget()->height();
        runBatch({photo(u"a.heic"_qs)});
        QCOMPARE(window->centralWidget()->size(), QSize(580, 650));
        QCOMPARE(window->height(), 650 + frameHeight);
        runBatch({photo(u"b.heic"_qs)});
        QCOMPARE(window->centralWidget()->size(), QSize(580, 650));
        QVERIFY(child<QWidget>("file_list_frame")->isVisible());
    }

    void rowsAndStatusAtEachEventPoint() {
        const QStringList files{photo(u"a.heic"_qs), photo(u"b.heic"_qs)};
        QStringList seen;
        QTimer probe;
        connect(&probe, &QTimer::timeout, this, [&] {
            const QString snapshot = child<QLabel>("status_label")->text() + u" | "_qs +
                                     rowTexts(child<ResultsList>("file_listbox")).join(u", "_qs);
            if (seen.isEmpty() || seen.last() != snapshot)
                seen.append(snapshot);
        });
        probe.start(0);
        runBatch(files);
        probe.stop();
        QCOMPARE(seen, (QStringList{u" | ⏳ a.heic, ⏳ b.heic"_qs,
                                    u"Converting 1 of 2... | 🔄 a.heic, ⏳ b.heic"_qs,
                                    u"Converting 1 of 2... | ✅ a.jpg, ⏳ b.heic"_qs,
                                    u"Converting 2 of 2... | ✅ a.jpg, 🔄 b.heic"_qs,
                                    u"Converting 2 of 2... | ✅ a.jpg, ✅ b.jpg"_qs}));
    }

    void qualityIsReadOnceAtTheStart() {
        auto *slider = child<QualitySlider>("slider_canvas");
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, 12));
        QCOMPARE(child<QLabel>("quality_value_label")->text(), u"75%"_qs);
        // A change that arrives mid-batch does not alter the batch's quality.
        QTimer::singleShot(0, slider, [slider] { slider->setQuality(60); });
        runBatch({photo(u"a.heic"_qs), photo(u"b.heic"_qs)});
        QCOMPARE(child<QLabel>("status_label")->text(),
                 u"✅ Successfully converted 2 photo(s) at 75% quality!"_qs);
        QVERIFY(dialogs.messages[0].text.contains(u"at 75% quality"_qs));
        // The IJG luminance table starts at 16, scaled to 8 at quality 75.
        for (const QString &name : {u"a.jpg"_qs, u"b.jpg"_qs}) {
            QFile jpeg(dir.filePath(name));
            QVERIFY(jpeg.open(QIODevice::ReadOnly));
            const QByteArrayList tables = jpegSegments(jpeg.readAll(), 0xDB);
            QVERIFY(!tables.isEmpty());
            QCOMPARE(int(quint8(tables.first().at(1))), 8);
        }
    }

    void sliderIgnoresInputDuringABatch() {
        auto *slider = child<QualitySlider>("slider_canvas");
        QTimer::singleShot(
            0, slider, [slider] { QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(8, 12)); });
        runBatch({photo(u"a.heic"_qs)});
        QCOMPARE(slider->quality(), 95);
    }

    void closingMidBatchStopsAfterTheCurrentFile() {
        const QStringList files{photo(u"a.heic"_qs), photo(u"b.heic"_qs), photo(u"c.heic"_qs)};
        auto *list = child<ResultsList>("file_listbox");
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            if (list->count() == 3 && rowText(list, 0).startsWith(u"✅"_qs))
                window->close();
        });
        closer.start(0);
        runBatch(files);
        closer.stop();

        QVERIFY(!window->isVisible());
        QVERIFY(dialogs.messages.isEmpty());
        QVERIFY(QFile::exists(dir.filePath(u"a.jpg"_qs)));
        QVERIFY(!QFile::exists(dir.filePath(u"b.jpg"_qs)));
        QCOMPARE(rowTexts(list), (QStringList{u"✅ a.jpg"_qs, u"⏳ b.heic"_qs, u"⏳ c.heic"_qs}));
    }

    void inputChangedAfterSelectionFailsOnItsRow_data() {
        QTest::addColumn<InputChange>("inputChange");
        QTest::addColumn<QString>("reason");
        QTest::newRow("deleted") << InputChange::Deleted << u"No such file"_qs;
        QTest::newRow("replaced by a folder") << InputChange::Folder << u"folder"_qs;
        QTest::newRow("replaced by garbage") << InputChange::Garbage << u"Unrecognised"_qs;
        QTest::newRow("emptied") << InputChange::Emptied << u"empty"_qs;
    }
    void inputChangedAfterSelectionFailsOnItsRow() {
        QFETCH(InputChange, inputChange);
        QFETCH(QString, reason);
        const QStringList files{photo(u"a.heic"_qs), photo(u"b.heic"_qs), photo(u"c.heic"_qs)};
        // At the first event point: the rows are listed, no file has been converted yet.
        QTimer::singleShot(0, this, [&] { change(files[1], inputChange); });
        runBatch(files);

        QCOMPARE(rowTexts(child<ResultsList>("file_listbox")),
                 (QStringList{u"✅ a.jpg"_qs, u"❌ b.heic"_qs, u"✅ c.jpg"_qs}));
        QCOMPARE(dialogs.messages.size(), 1);
        QCOMPARE(dialogs.messages[0].title, u"Partial Success"_qs);
        QVERIFY(!QFile::exists(dir.filePath(u"b.jpg"_qs)));

        // Alone, the same file's failure reaches the user with its reason.
        runBatch({files[1]});
        QCOMPARE(dialogs.messages.size(), 2);
        const QString text = dialogs.messages[1].text;
        QVERIFY2(text.startsWith(u"Could not convert photos.\nb.heic: "_qs) &&
                     text.contains(reason),
                 qPrintable(text));
    }

    void fullDiskFailsOnlyThePhotoThatDoesNotFit() {
        const QString disk = dir.filePath(u"disk"_qs);
        QVERIFY(dir.mkdir(u"disk"_qs));
        TestMounts mounts;
        if (!mounts.mountTmpfs(disk, 4 << 20))
            QSKIP(qPrintable(u"No tmpfs for a full disk: "_qs + mounts.error()));
        const QDir diskDir(disk);
        const QString large = diskDir.filePath(u"large.heic"_qs);
        const QString small = diskDir.filePath(u"small.heic"_qs);
        writeHeic(large, {.size = {1024, 1024}});
        writeHeic(small, {.size = {64, 48}});
        fillDisk(disk, u"filler"_qs, 8192); // room for the small JPEG only

        runBatch({large, small});
        QCOMPARE(rowTexts(child<ResultsList>("file_listbox")),
                 (QStringList{u"❌ large.heic"_qs, u"✅ small.jpg"_qs}));
        QCOMPARE(diskDir.entryList(QDir::Files, QDir::Name),
                 (QStringList{u"filler"_qs, u"large.heic"_qs, u"small.heic"_qs, u"small.jpg"_qs}));
    }

    void folderTurningReadOnlyFailsOnlyTheFilesMeanwhile() {
        const QStringList files{photo(u"a.heic"_qs), photo(u"b.heic"_qs), photo(u"c.heic"_qs)};
        const auto *list = child<ResultsList>("file_listbox");
        TestMounts mounts;
        enum { Writable, ReadOnly, WritableAgain, NoMount } folder = Writable;
        QTimer probe;
        connect(&probe, &QTimer::timeout, this, [&] {
            if (folder == Writable && rowText(list, 0).startsWith(u"✅"_qs)) {
                folder = mounts.makeReadOnly(dir.path()) ? ReadOnly : NoMount;
            } else if (folder == ReadOnly && rowText(list, 1).startsWith(u"❌"_qs)) {
                mounts.unmountLast();
                folder = WritableAgain;
            }
        });
        probe.start(0);
        runBatch(files);
        probe.stop();
        if (folder == NoMount)
            QSKIP(qPrintable(u"No read-only mount: "_qs + mounts.error()));

        QCOMPARE(folder, WritableAgain);
        QCOMPARE(rowTexts(list), (QStringList{u"✅ a.jpg"_qs, u"❌ b.heic"_qs, u"✅ c.jpg"_qs}));
        QVERIFY(!QFile::exists(dir.filePath(u"b.jpg"_qs)));
        QCOMPARE(child<QLabel>("status_label")->text(), u"⚠️ Converted 2, 1 failed."_qs);
    }

    void convertedRowsAndFolderLineAct() {
        runBatch({photo(u"a.heic"_qs), garbage(u"b.heic"_qs)});
        auto *list = child<ResultsList>("file_listbox");
        emit list->rowReleased(1);
        QVERIFY(launcher.launches.isEmpty());
        emit list->rowReleased(0);
        emit list->rowDoubleClicked(0);
        const QString jpeg = QDir::toNativeSeparators(dir.filePath(u"a.jpg"_qs));
        QCOMPARE(launcher.launches, (QList<LaunchStep>{revealFileStep(currentPlatform(), jpeg),
                                                       openFileStep(currentPlatform(), jpeg)}));

        launcher.launches.clear();
        QTest::mousePress(child<QLabel>("folder_label"), Qt::LeftButton);
        QCOMPARE(launcher.launches,
                 QList<LaunchStep>{openFolderStep(currentPlatform(), dir.path())});
    }
};

QTEST_MAIN(TestHeicConverter)
#include "tst_heicconverter.moc"
