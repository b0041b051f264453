#include "batch/batchrunner.h"
#include "conversionfailure.h"
#include "fakeconverter.h"
#include "fakedialogs.h"
#include "filetree.h"
#include "heicconverter.h"
#include "mainwindowwatch.h"
#include "openrequests.h"
#include "recordinglauncher.h"
#include "resultslist.h"
#include "startup.h"
#include "steppedconverter.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileOpenEvent>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <optional>

using namespace std::chrono_literals;

// Photos and folders handed to the program without its dialog: dropped on the window, named on
// its command line, or sent as file-open events (macOS's "Open with"). Each way starts the batch
// the dialog would, over the same rows, texts and boxes.

namespace {

enum class Route { Drop, CommandLine, OpenEvent };

/// A tree of empty files: the fake converter reads nothing, only names count.
const QStringList treeFiles{
    u"a.heic"_qs,
    u"b.HEIC"_qs,
    u"notes.txt"_qs,
    u"Trip/IMG_10.heic"_qs,
    u"Trip/IMG_2.heic"_qs,
    u"Trip/.hidden.heic"_qs,
    u"Trip/Day 2/c.heif"_qs,
    u"Trip/Day 2/Evening/d.heic"_qs,
    u"Docs/letter.pdf"_qs,
    // As cameras name their HEIF photos, with what else their cards hold.
    u"DCIM/IMG_0001.HIF"_qs,
    u"DCIM/IMG_0002.hif"_qs,
    u"DCIM/IMG_0003.Hif"_qs,
    u"DCIM/IMG_0003.HIF.xmp"_qs,
    u"DCIM/CLIP0004.MP4"_qs,
};

/// The rows of the window's list; a failed row with its tooltip, which says why.
QStringList rowsOf(HEICConverter *window) {
    const auto *list = window->findChild<ResultsList *>(u"file_listbox"_qs);
    QStringList rows;
    for (int row = 0; row < list->count(); ++row) {
        const QListWidgetItem *item = list->item(row);
        const bool failed = item->text().startsWith(u"❌"_qs);
        rows.append(failed ? item->text() + u" ("_qs + item->toolTip() + u')' : item->text());
    }
    return rows;
}

/// What a drag over the window and its drop got for an answer.
struct DropAnswer {
    bool entered = false;
    bool moved = false;
    bool dropped = false;
    Qt::DropAction action = Qt::IgnoreAction;
    bool outlined = false;
};

/// Drags `paths` onto the middle of `window` and drops them there, as a file manager does when
/// Shift asks it to move them (it may copy them too).
DropAnswer drop(HEICConverter *window, const QStringList &paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    const QPoint at = window->centralWidget()->geometry().center();
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QWindow *native = window->windowHandle();

    DropAnswer answer;
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(native, &enter);
    answer.entered = enter.isAccepted();
    QDragMoveEvent move(at + QPoint(5, 5), offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(native, &move);
    answer.moved = move.isAccepted();
    answer.outlined = window->findChild<QWidget *>(u"drop_outline"_qs)->isVisible();
    QDropEvent dropped(at + QPoint(5, 5), offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(native, &dropped);
    answer.dropped = dropped.isAccepted();
    answer.action = dropped.dropAction();
    return answer;
}

void sendOpenEvents(const QStringList &paths) {
    for (const QString &path : paths) {
        QFileOpenEvent event(path);
        QApplication::sendEvent(qApp, &event);
    }
}

} // namespace

class TestOpenPaths : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> temp;
    QDir root;

    QStringList paths(const QStringList &relative) const {
        QStringList absolute;
        for (const QString &path : relative)
            absolute.append(root.filePath(path));
        return absolute;
    }

private slots:
    void initTestCase() {
        QVERIFY(temp.emplace().isValid());
        root.setPath(temp->path());
        QVERIFY(createEmptyFiles(root, treeFiles));
    }

    void startTheBatchTheDialogWould_data() {
        QTest::addColumn<Route>("route");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QStringList>("converted");

        const QString missing = u"gone.heic: Cannot open %1: %2"_qs.arg(
            QDir::toNativeSeparators(root.filePath(u"gone.heic"_qs)), missingFileReason());
        struct Case {
            const char *name;
            QStringList given;
            QStringList rows;
            QStringList boxes;
            QStringList converted;
        };
        const QString success2 = u"Success!: Converted 2 photo(s) to JPG at 95% quality.\n\nFiles "
                                 u"saved in the same folder as originals."_qs;
        const QList<Case> cases{
            {"files",
             {u"b.HEIC"_qs, u"a.heic"_qs},
             {u"✅ b.jpg"_qs, u"✅ a.jpg"_qs},
             {success2},
             {u"b.HEIC"_qs, u"a.heic"_qs}},
            {"folder",
             {u"Trip"_qs},
             {u"✅ IMG_2.jpg"_qs, u"✅ IMG_10.jpg"_qs, u"✅ c.jpg"_qs, u"✅ d.jpg"_qs},
             {u"Success!: Converted 4 photo(s) to JPG at 95% quality.\n\nFiles saved in the same "
              u"folder as originals."_qs},
             {u"IMG_2.heic"_qs, u"IMG_10.heic"_qs, u"c.heif"_qs, u"d.heic"_qs}},
            {"nested folder",
             {u"Trip/Day 2"_qs},
             {u"✅ c.jpg"_qs, u"✅ d.jpg"_qs},
             {success2},
             {u"c.heif"_qs, u"d.heic"_qs}},
            {"mixed",
             {u"notes.txt"_qs, u"Trip/Day 2/Evening"_qs, u"a.heic"_qs},
             {u"✅ d.jpg"_qs, u"✅ a.jpg"_qs},
             {success2},
             {u"d.heic"_qs, u"a.heic"_qs}},
            {"nothing HEIC",
             {u"notes.txt"_qs, u"Docs"_qs},
             {},
             {u"No HEIC Files: Please select HEIC photo files."_qs},
             {}},
            {"a missing path",
             {u"a.heic"_qs, u"gone.heic"_qs},
             {u"✅ a.jpg"_qs, u"❌ gone.heic ("_qs + missing + u')'},
             {u"Partial Success: Converted 1 photo(s).\n1 failed."_qs},
             {u"a.heic"_qs}},
            {"camera photos",
             {u"DCIM/IMG_0003.Hif"_qs, u"DCIM/IMG_0001.HIF"_qs, u"DCIM/IMG_0003.HIF.xmp"_qs},
             {u"✅ IMG_0003.jpg"_qs, u"✅ IMG_0001.jpg"_qs},
             {success2},
             {u"IMG_0003.Hif"_qs, u"IMG_0001.HIF"_qs}},
            {"a camera's folder",
             {u"DCIM"_qs},
             {u"✅ IMG_0001.jpg"_qs, u"✅ IMG_0002.jpg"_qs, u"✅ IMG_0003.jpg"_qs},
             {u"Success!: Converted 3 photo(s) to JPG at 95% quality.\n\nFiles saved in the same "
              u"folder as originals."_qs},
             {u"IMG_0001.HIF"_qs, u"IMG_0002.hif"_qs, u"IMG_0003.Hif"_qs}},
            {"only a missing path",
             {u"gone.heic"_qs},
             {u"❌ gone.heic ("_qs + missing + u')'},
             {u"Failed: Could not convert photos.\n"_qs + missing},
             {}},
        };
        const QList<std::pair<Route, const char *>> routes{{Route::Drop, "dropped"},
                                                           {Route::CommandLine, "command line"},
                                                           {Route::OpenEvent, "open events"}};
        for (const auto &[route, routeName] : routes) {
            for (const Case &c : cases) {
                QTest::addRow("%s, %s", c.name, routeName)
                    << route << false << paths(c.given) << c.rows << c.boxes << c.converted;
            }
        }

        // Each while a batch of a.heic converts. A drop is refused; an open request waits for
        // the batch to end.
        const QString success1 = u"Success!: Converted 1 photo(s) to JPG at 95% quality.\n\nFiles "
                                 u"saved in the same folder as originals."_qs;
        QTest::newRow("while busy, dropped")
            << Route::Drop << true << paths({u"b.HEIC"_qs}) << QStringList{u"✅ a.jpg"_qs}
            << QStringList{success1} << QStringList{u"a.heic"_qs};
        QTest::newRow("while busy, open events")
            << Route::OpenEvent << true << paths({u"b.HEIC"_qs, u"Trip/Day 2"_qs})
            << QStringList{u"✅ b.jpg"_qs, u"✅ c.jpg"_qs, u"✅ d.jpg"_qs}
            << QStringList{success1, u"Success!: Converted 3 photo(s) to JPG at 95% quality.\n\n"
                                     u"Files saved in the same folder as originals."_qs}
            << QStringList{u"a.heic"_qs, u"b.HEIC"_qs, u"c.heif"_qs, u"d.heic"_qs};
    }
    void startTheBatchTheDialogWould() {
        QFETCH(Route, route);
        QFETCH(bool, busy);
        QFETCH(QStringList, given);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, boxes);
        QFETCH(QStringList, converted);

        FakeDialogs dialogs;
        RecordingLauncher launcher;
        FakeConverter fake;
        SteppedConverter converter(fake);
        // The rows as each box shows; the window closes once the expected boxes have shown.
        QStringList rowsSeen;
        QStringList boxesSeen;
        dialogs.onMessage = [&] {
            rowsSeen = rowsOf(mainWindow());
            const FakeDialogs::Message &box = dialogs.messages.last();
            boxesSeen.append(box.title + u": "_qs + box.text);
            if (boxesSeen.size() == boxes.size())
                mainWindow()->close();
        };
        std::optional<DropAnswer> answer;
        const auto deliver = [&] {
            if (route == Route::Drop)
                answer = drop(mainWindow(), given);
            else if (route == Route::OpenEvent)
                sendOpenEvents(given);
            // The window hears of the requests while the photo in progress is still held.
            QTest::qWait(20);
            converter.open();
        };

        QTimer watcher;
        whenMainWindowShows(watcher, [&](HEICConverter *window) {
            if (!busy) {
                deliver();
                return;
            }
            connect(window->findChild<BatchRunner *>(), &BatchRunner::photoStarted, window, deliver,
                    Qt::SingleShotConnection);
            dialogs.fileChoices.append({root.filePath(u"a.heic"_qs)});
            window->findChild<QPushButton *>(u"files_btn"_qs)->click();
        });
        // Should a box not come, the program still ends.
        QTimer::singleShot(20s, this, [] {
            if (HEICConverter *window = mainWindow())
                window->close();
        });

        const int status =
            runProgram(true, dialogs, launcher, converter,
                       route == Route::CommandLine ? given : QStringList{}, {1, 0ms});
        QCOMPARE(status, 0);
        QCOMPARE(boxesSeen, boxes);
        QCOMPARE(rowsSeen, rows);
        QStringList calls;
        for (const QString &call : fake.calls()) {
            if (call.endsWith(u" at 95"_qs))
                calls.append(call.chopped(6));
        }
        QCOMPARE(calls, converted);
        if (route == Route::Drop) {
            // Taken as a copy, never a move, which would let the file manager delete the photos.
            QVERIFY(answer);
            QCOMPARE(answer->entered, !busy);
            QCOMPARE(answer->moved, !busy);
            QCOMPARE(answer->outlined, !busy);
            QCOMPARE(answer->dropped, !busy);
            if (!busy)
                QCOMPARE(answer->action, Qt::CopyAction);
        }
    }

    void dropOutlineFramesTheContentWhileADropHovers() {
        FakeDialogs dialogs;
        RecordingLauncher launcher;
        FakeConverter converter;
        HEICConverter window(true, dialogs, launcher, converter, 0ms);
        QWidget *content = window.centralWidget();
        const auto edgeColour = [&] {
            const QImage shot = window.grab().toImage();
            const QPoint left = content->mapTo(&window, QPoint(1, content->height() / 2));
            return shot.pixelColor(left);
        };
        const QColor background = edgeColour();
        QCOMPARE(background, QColor(u"#f7fafc"_qs));

        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(root.filePath(u"a.heic"_qs))});
        QDragEnterEvent enter(content->geometry().center(), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(window.windowHandle(), &enter);
        QVERIFY(enter.isAccepted());
        QCOMPARE(edgeColour(), QColor(u"#B28E30"_qs));
        // All round the content, whatever its height.
        QCOMPARE(window.findChild<QWidget *>(u"drop_outline"_qs)->geometry(), content->rect());

        QDragLeaveEvent leave;
        QApplication::sendEvent(window.windowHandle(), &leave);
        QCOMPARE(edgeColour(), background);
        QVERIFY(dialogs.messages.isEmpty());
    }

    void dragsWithoutLocalFilesAreRefused_data() {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<Qt::DropActions>("offered");
        QTest::addColumn<bool>("libsAvailable");
        QTest::addColumn<bool>("taken");
        const QList<QUrl> photo{QUrl::fromLocalFile(u"/photos/a.heic"_qs)};
        QTest::newRow("a local photo") << photo << Qt::DropActions(Qt::CopyAction) << true << true;
        QTest::newRow("a web address") << QList<QUrl>{QUrl(u"https://example.org/a.heic"_qs)}
                                       << Qt::DropActions(Qt::CopyAction) << true << false;
        QTest::newRow("no address")
            << QList<QUrl>{} << Qt::DropActions(Qt::CopyAction) << true << false;
        QTest::newRow("only a move offered")
            << photo << Qt::DropActions(Qt::MoveAction) << true << false;
        QTest::newRow("imaging support missing")
            << photo << Qt::DropActions(Qt::CopyAction) << false << false;
    }
    void dragsWithoutLocalFilesAreRefused() {
        QFETCH(QList<QUrl>, urls);
        QFETCH(Qt::DropActions, offered);
        QFETCH(bool, libsAvailable);
        QFETCH(bool, taken);
        FakeDialogs dialogs;
        RecordingLauncher launcher;
        FakeConverter converter;
        HEICConverter window(libsAvailable, dialogs, launcher, converter, 0ms);
        QMimeData data;
        data.setUrls(urls);
        if (urls.isEmpty())
            data.setText(u"/photos/a.heic"_qs);
        QDragEnterEvent enter(window.centralWidget()->geometry().center(), offered, &data,
                              Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.windowHandle(), &enter);
        QCOMPARE(enter.isAccepted(), taken);
        QCOMPARE(window.findChild<QWidget *>(u"drop_outline"_qs)->isVisible(), taken);
    }

    // macOS sends the files of one "Open with" as one event each, in a row.
    void openEventsOfOneRequestAreToldTogether() {
        OpenRequests requests({u"/photos/given.heic"_qs});
        QSignalSpy arrived(&requests, &OpenRequests::arrived);
        sendOpenEvents({u"/photos/a.heic"_qs, u"/photos/Trip"_qs});
        QFileOpenEvent web(QUrl(u"https://example.org/b.heic"_qs));
        QVERIFY(!QApplication::sendEvent(qApp, &web));
        QVERIFY(arrived.wait());
        QTest::qWait(50);
        QCOMPARE(arrived.count(), 1);
        QCOMPARE(requests.take(),
                 (QStringList{u"/photos/given.heic"_qs, u"/photos/a.heic"_qs, u"/photos/Trip"_qs}));
        QCOMPARE(requests.take(), QStringList{});
    }
};

QTEST_MAIN(TestOpenPaths)
#include "tst_openpaths.moc"
