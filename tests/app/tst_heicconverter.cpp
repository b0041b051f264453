/*
 * Runs the converter's main window through Qt Test with its surroundings replaced: FakeDialogs
 * answers the file dialog and records message boxes, RecordingLauncher records what would be
 * launched, and the converter is real, fake or stepped. A typical test queues paths, clicks the
 * Select button, lets the event loop run until the BatchRunner stops, then compares rows, status
 * line, boxes and files. init() gives each test an empty folder, cleared settings and a window on
 * the real converter; tests that need another converter open the window again. Whatever converter
 * a window was given has to outlive that window, which fixes the order of resets in cleanup() and
 * in several tests. With SteppedConverter a photo waits for allow() or open(), so the state in the
 * middle of a batch can be examined without racing it.
 */
#include "appinfo.h"
#include "batch/batchrunner.h"
#include "conversionfailure.h"
#include "core/conversionerror.h"
#include "fakeconverter.h"
#include "fakedialogs.h"
#include "heicconverter.h"
#include "heicfixture.h"
#include "helperenvironment.h"
#include "inprocessconverter.h"
#include "isolation/helperprocessconverter.h"
#include "jpegsegments.h"
#include "qualityslider.h"
#include "recordinglauncher.h"
#include "resultslist.h"
#include "steppedconverter.h"
#include "testmounts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <system_error>

using namespace std::chrono_literals;

namespace {

// `row` has to be a row the list holds, since the item is dereferenced without a check.
QString rowText(const ResultsList *list, int row) {
    return list->item(row)->text();
}

QStringList rowTexts(const ResultsList *list) {
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts.append(rowText(list, row));
    return texts;
}

// Takes the colour from the palette and not from drawn pixels, because a status line may begin
// with an emoji that brings colours of its own.
QColor textColour(const QLabel *label) {
    return label->palette().color(QPalette::WindowText);
}

using PhotoFailures = QList<QPair<QString, std::exception_ptr>>;

// An exception_ptr can be stored in a test's data row and copied from it without losing the
// exception's type.
std::exception_ptr conversionError(const QString &message) {
    return std::make_exception_ptr(ConversionError(message));
}

/// The horizontal extent of whatever is drawn on `image` between rows `top` and `bottom` (both
/// included) in another colour than `background`.
std::pair<int, int> inkColumns(const QImage &image, int top, int bottom, QColor background) {
    // The extremes start crossed, so an area with nothing drawn returns {width, -1}. Callers can
    // tell this from real ink by testing right > left.
    int left = image.width();
    int right = -1;
    for (int y = top; y <= bottom; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) != background) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return {left, right};
}

/// Counts the events of the given types that reach `watched`.
class EventCounter : public QObject {
public:
    // The filter sees events from here on; whatever reached `watched` earlier is not counted. Qt
    // drops the filter by itself when the counter is destroyed.
    EventCounter(QObject *watched, QSet<QEvent::Type> types)
        : types(std::move(types)) {
        watched->installEventFilter(this);
    }
    int count = 0;

protected:
    // contains() adds 1 or 0 to the count. Returning false passes the event on, so that counting
    // doesn't alter how the watched object behaves.
    bool eventFilter(QObject *, QEvent *event) override {
        count += types.contains(event->type());
        return false;
    }

private:
    QSet<QEvent::Type> types;
};

// What becomes of a chosen file before its turn comes.
enum class InputChange { Deleted, Folder, Garbage, Emptied };

// Replaces or damages the file at `path` at once. A step that fails ends the whole test program,
// because a test that went on with the photo still intact would report something misleading.
void change(const QString &path, InputChange change) {
    QFile file(path);
    bool done = false;
    switch (change) {
    case InputChange::Deleted:
        done = file.remove();
        break;
    case InputChange::Folder:
        // The file has to go first: a folder can't be made under a name that is in use.
        done = file.remove() && QDir().mkdir(path);
        break;
    case InputChange::Garbage:
        // The text is flushed when `file` is destroyed at the end of the function, so the
        // converter finds it on disk once change() has returned.
        done = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write("no photo any more") > 0;
        break;
    case InputChange::Emptied:
        // The file stays in place with a length of 0, which makes this a different case from
        // Deleted.
        done = file.resize(0);
        break;
    }
    if (!done)
        qFatal("Cannot change %s", qPrintable(path));
}

} // namespace

// Holds the window under test and all it is given. Members are destroyed in reverse order, so the
// window, declared last, goes before the converters, launcher and dialogs it was built with.
class TestHeicConverter : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tempDir;
    // Points into tempDir; init() sets it anew for each test, so names such as a.heic never meet
    // files of an earlier test.
    QDir dir;
    FakeDialogs dialogs;
    RecordingLauncher launcher;
    InProcessConverter realConverter;
    // Made anew by init(), so its record of calls starts empty. It then lasts for the whole test,
    // and calls from several windows add up in it.
    std::unique_ptr<FakeConverter> fakeConverter;
    std::unique_ptr<SteppedConverter> steppedConverter;
    std::unique_ptr<HEICConverter> window;

    // Finds a widget by its object name, at any depth below the window. The result belongs to the
    // current window and must not be kept across window.reset() or open().
    template <typename T> T *child(const char *name) {
        T *found = window->findChild<T *>(QString::fromLatin1(name));
        Q_ASSERT(found);
        return found;
    }

    // Found by type, as a child of the window. Each window has its own runner, so connections and
    // spies have to be made after the last open().
    BatchRunner *runner() { return window->findChild<BatchRunner *>(); }

    // Writes a real photo with the default fixture, so that both the real decoder and the window's
    // check of the name accept it.
    QString photo(const QString &name) {
        const QString path = dir.filePath(name);
        writeHeic(path);
        return path;
    }

    // The content is no photo but `name` normally ends in .heic, so the file passes the selection
    // by name and fails later, when it is decoded.
    QString garbage(const QString &name) {
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("not a photo at all");
        return path;
    }

    // The new window is built before the old one is destroyed by the assignment. Tests that depend
    // on the old window being gone, for instance with its options saved, call window.reset()
    // first.
    void open(PhotoConverter &converter, bool libsAvailable = true) {
        window = std::make_unique<HEICConverter>(libsAvailable, dialogs, launcher, converter, 0ms);
    }

    /// Opens the window with a converter that holds each photo until the test allows it.
    SteppedConverter &openStepped(PhotoConverter &inner) {
        // The present window may still use the stepped converter that the next line replaces, so
        // it is destroyed first.
        window.reset();
        steppedConverter = std::make_unique<SteppedConverter>(inner);
        open(*steppedConverter);
        return *steppedConverter;
    }

    /// The status line and the one message box that end a batch.
    void checkOutcome(const QString &status, const QColor &colour, MessageKind kind,
                      const QString &title) {
        // A failing QCOMPARE leaves this function, so comparing the number of messages first keeps
        // messages[0] from being read out of an empty list. It also means that an extra box fails
        // the test.
        const auto *label = child<QLabel>("status_label");
        QCOMPARE(label->text(), status);
        QCOMPARE(textColour(label), colour);
        QCOMPARE(dialogs.messages.size(), 1);
        QCOMPARE(dialogs.messages[0].kind, kind);
        QCOMPARE(dialogs.messages[0].title, title);
    }

    /// Presses the Select button with `paths` as the dialog's answer; a batch may start.
    void startBatch(const QStringList &paths) {
        // The answer has to be queued before the click, since the dialog is asked while the click
        // is being handled.
        dialogs.fileChoices.append(paths);
        QTest::mouseClick(child<QPushButton>("files_btn"), Qt::LeftButton);
    }

    // Runs the event loop while it waits, which lets the runner's reports reach the window. If no
    // batch has started, as after a cancelled dialog, it returns at once.
    void waitForBatchEnd() { QTRY_VERIFY_WITH_TIMEOUT(!runner()->isRunning(), 60000); }

    void runBatch(const QStringList &paths) {
        startBatch(paths);
        waitForBatchEnd();
    }

    /// What the window shows of a batch: status line, rows, progress bar and Select button.
    QString snapshot() {
        // isVisibleTo() asks whether the bar would show if the window did. With isVisible() a
        // window closed in the middle of a batch would read "no bar", although its bar still
        // stands at 2/3.
        const auto *progress = child<QProgressBar>("progress");
        const QString bar = progress->isVisibleTo(window.get())
                                ? u"%1/%2"_qs.arg(progress->value()).arg(progress->maximum())
                                : u"no bar"_qs;
        // Gives a line such as "Converting 1 of 2... | 🔄 a.heic, ⏳ b.HEIC | 0/2 | button off". A
        // status line that is still empty leaves the text starting with " | ".
        return QStringList{child<QLabel>("status_label")->text(),
                           rowTexts(child<ResultsList>("file_listbox")).join(u", "_qs), bar,
                           child<QPushButton>("files_btn")->isEnabled() ? u"button on"_qs
                                                                        : u"button off"_qs}
            .join(u" | "_qs);
    }

    /// Shows the tooltip of `row` as the pointer resting on it would, and returns its text.
    QString toolTipOf(int row) {
        // The help event is sent straight to the viewport, in its own coordinates, so no hover
        // delay has to pass. A row for which no tooltip shows gives an empty string.
        auto *list = child<ResultsList>("file_listbox");
        const QPoint at = list->visualItemRect(list->item(row)).center();
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }

private slots:
    void initTestCase() {
        // The options the window remembers go to a test folder, not the user's settings.
        QStandardPaths::setTestModeEnabled(true);
    }
    // Qt Test calls this before each test function and again before each of its data rows. The
    // settings are cleared before the window opens, because the window reads its remembered
    // options as it starts.
    void init() {
        QSettings(SETTINGS_ORGANIZATION.toString(), SETTINGS_APPLICATION.toString()).clear();
        // Replacing the QTemporaryDir deletes the folder of the test before, with its contents.
        tempDir = std::make_unique<QTemporaryDir>();
        QVERIFY(tempDir->isValid());
        dir.setPath(tempDir->path());
        // A fresh object drops recorded messages, queued choices and the onMessage callback, so
        // counts of messages start at zero.
        dialogs = FakeDialogs{};
        launcher.launches.clear();
        fakeConverter = std::make_unique<FakeConverter>();
        open(realConverter);
    }
    void cleanup() {
        // A photo still held would keep the window from closing.
        if (steppedConverter)
            steppedConverter->open();
        // The window goes before the stepped converter, as it may still be using it. Qt Test runs
        // cleanup() after a failed test too, so a test may return early with a photo held.
        window.reset();
        steppedConverter.reset();
    }

    // Checks the window as init() leaves it, before any batch: no list, no progress bar, an empty
    // status line and a quality of 95%.
    void startsIdleWithTheFixedLayout() {
        QCOMPARE(window->windowTitle(), u"Veltria HEIC Converter v1.0.0"_qs);
        QCOMPARE(window->centralWidget()->size(), QSize(580, 500));
        // Equal minimum and maximum sizes are what keep the user from resizing the window.
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QVERIFY(!child<QWidget>("file_list_frame")->isVisible());
        QVERIFY(!child<QProgressBar>("progress")->isVisible());
        QCOMPARE(child<QLabel>("status_label")->text(), QString());
        QCOMPARE(child<QLabel>("quality_value_label")->text(), u"95%"_qs);
        QVERIFY(child<QPushButton>("files_btn")->isEnabled());
        // The slider starts with the arrow; mixedSelectionConvertsOnlyHeic finds the hand on it
        // once a batch has ended.
        QCOMPARE(child<QWidget>("slider_canvas")->cursor().shape(), Qt::ArrowCursor);
    }

    // The window opens on top of others and gives this up soon after. Changing the flag through
    // the widget could replace or hide the native window, so the test compares the handle and the
    // id and counts the events that would betray it.
    void alwaysOnTopIsReleasedOnTheSameNativeWindow() {
        QWindow *native = window->windowHandle();
        const WId id = window->winId();
        // Qt tells a widget whose native window is replaced; the old window is hidden first.
        EventCounter replaced(window.get(), {QEvent::WinIdChange, QEvent::Hide});
        // Has to be read before the event loop runs again, because the flag is released from
        // there; the next line then waits for that.
        QVERIFY(native->flags() & Qt::WindowStaysOnTopHint);
        QTRY_VERIFY(!(native->flags() & Qt::WindowStaysOnTopHint));
        QCOMPARE(window->windowHandle(), native);
        QCOMPARE(window->winId(), id);
        QCOMPARE(replaced.count, 0);
        // The widget keeps window flags of its own besides those of the native window, and both
        // have to agree in the end.
        QVERIFY(!(window->windowFlags() & Qt::WindowStaysOnTopHint));
        QVERIFY(window->isVisible());
    }

    // Without the libraries the Select button is off and the status line says why, but the Help
    // menu still works.
    void missingLibrariesDisableConversionOnly() {
        open(realConverter, false);
        QVERIFY(!child<QPushButton>("files_btn")->isEnabled());
        QVERIFY(child<QPushButton>("files_btn")->styleSheet().contains(u"#a0aec0"_qs));
        const auto *status = child<QLabel>("status_label");
        QCOMPARE(status->text(), u"⚠️ Missing libraries. Please reinstall."_qs);
        QCOMPARE(textColour(status), QColor(u"#e53e3e"_qs));
        // Menu 1 is Help and its item 0 is About; menuAboutAndExit checks the order of the menus.
        window->menuBar()->actions().at(1)->menu()->actions().at(0)->trigger();
        QCOMPARE(dialogs.messages.size(), 1);
    }

    void disabledSelectButtonShowsTheHand_data() {
        QTest::addColumn<bool>("libsAvailable");
        QTest::newRow("libraries missing") << false;
        QTest::newRow("during a batch") << true;
    }
    // The button is disabled in two ways, by missing libraries and by a running batch, and shows
    // the same pointer in both.
    void disabledSelectButtonShowsTheHand() {
        QFETCH(bool, libsAvailable);
        if (libsAvailable) {
            // The held photo keeps the batch running while the pointer is examined; cleanup() lets
            // it go. The fake doesn't read files, so the path need not exist.
            openStepped(*fakeConverter);
            startBatch({u"/photos/a.heic"_qs});
        } else {
            open(realConverter, false);
        }
        auto *button = child<QPushButton>("files_btn");
        QVERIFY(!button->isEnabled());
        // Mouse events sent to the native window reach its widgets reliably once it is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        // The pointer the window shows, as the pointer moves from the panel onto the button.
        QWindow *native = window->windowHandle();
        // Positions go through global coordinates, since a QWindow takes them relative to itself.
        // Starting on the status line gives a known arrow, so the hand found later must come from
        // entering the button.
        QTest::mouseMove(native, window->mapFromGlobal(
                                     child<QLabel>("status_label")->mapToGlobal(QPoint(2, 2))));
        QCOMPARE(native->cursor().shape(), Qt::ArrowCursor);
        QTest::mouseMove(native,
                         window->mapFromGlobal(button->mapToGlobal(button->rect().center())));
        QCOMPARE(native->cursor().shape(), Qt::PointingHandCursor);
    }

    // Checks the menus' order, fonts and items, which other tests rely on when they trigger
    // entries by index. Exit comes last because it closes the window.
    void menuAboutAndExit() {
        const QList<QAction *> menus = window->menuBar()->actions();
        QCOMPARE(menus.size(), 2);
        QCOMPARE(menus[0]->text(), u"File"_qs);
        QCOMPARE(menus[1]->text(), u"Help"_qs);
        for (const QAction *menu : menus) {
            QCOMPARE(menu->menu()->font().family(), u"Arial"_qs);
            QCOMPARE(menu->menu()->font().pointSize(), 11);
        }
        menus[1]->menu()->actions().at(0)->trigger();
        QCOMPARE(dialogs.messages.size(), 1);
        // Six lines, of which the third and the fifth are blank and separate the parts of the
        // text.
        const QStringList about = dialogs.messages[0].text.split(u'\n');
        QCOMPARE(about.size(), 6);
        QVERIFY(about[2].isEmpty() && about[4].isEmpty());
        QVERIFY(about[5].contains(u"©"_qs));

        QStringList fileItems;
        for (const QAction *item : menus[0]->menu()->actions())
            fileItems.append(item->isSeparator() ? u"-"_qs : item->text());
        QCOMPARE(fileItems,
                 (QStringList{u"Remove location"_qs, u"Keep HDR"_qs, u"-"_qs, u"Exit"_qs}));
        QVERIFY(window->isVisible());
        // The last item is Exit, as the comparison of fileItems has just established.
        menus[0]->menu()->actions().last()->trigger();
        QVERIFY(!window->isVisible());
    }

    // Each option of the File menu: its item's name and state at first, and what a photo's
    // request, the status line and the row's tooltip say once the user has switched it.
    void optionsAreRememberedAndGoWithEachPhoto_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("onAtFirst");
        QTest::addColumn<QString>("switchedCall");
        QTest::addColumn<QString>("switchedStatus");
        QTest::addColumn<QString>("switchedToolTip");
        const QString status = u"✅ Successfully converted 1 photo(s) at 95% quality!"_qs;
        // The fake records a call as name and quality, followed by what differs from the defaults:
        // "a.heic at 95" becomes "a.heic at 95 without location".
        QTest::newRow("remove location")
            << u"removeLocation"_qs << false << u"a.heic at 95 without location"_qs
            << status + u" Location removed."_qs << u"a.jpg\nLocation removed."_qs;
        // This option is on at first, so switching it turns it off. The request changes, while the
        // status line and the tooltip stay as they are by default.
        QTest::newRow("keep HDR") << u"keepHdr"_qs << true << u"a.heic at 95 in SDR only"_qs
                                  << status << u"a.jpg"_qs;
    }

    // Switches the option, opens the window again and converts, then does the same after switching
    // back. This shows that both states are stored, not just the one that differs from the
    // default.
    void optionsAreRememberedAndGoWithEachPhoto() {
        QFETCH(QString, key);
        QFETCH(bool, onAtFirst);
        QFETCH(QString, switchedCall);
        QFETCH(QString, switchedStatus);
        QFETCH(QString, switchedToolTip);
        // Looked up at each use, because the window is replaced twice and an action kept from an
        // earlier one would dangle.
        const auto option = [&] {
            return window->findChild<QAction *>(key);
        };
        QVERIFY(option()->isCheckable());
        QCOMPARE(option()->isChecked(), onAtFirst);
        option()->trigger();
        // The next start of the program finds it as it was left.
        window.reset();
        // The old window is already gone here, so the new one can know the option's state from
        // what was stored and from nowhere else.
        open(*fakeConverter);
        QCOMPARE(option()->isChecked(), !onAtFirst);
        runBatch({dir.filePath(u"a.heic"_qs)});
        QCOMPARE(fakeConverter->calls(), (QStringList{u"begin"_qs, switchedCall, u"end"_qs}));
        QCOMPARE(child<QLabel>("status_label")->text(), switchedStatus);
        QCOMPARE(toolTipOf(0), switchedToolTip);

        option()->trigger();
        window.reset();
        open(*fakeConverter);
        QCOMPARE(option()->isChecked(), onAtFirst);
        runBatch({dir.filePath(u"b.heic"_qs)});
        // Skips the first batch's three calls, begin, a.heic and end, as the same fake served both
        // windows.
        QCOMPARE(fakeConverter->calls().mid(3),
                 (QStringList{u"begin"_qs, u"b.heic at 95"_qs, u"end"_qs}));
        QCOMPARE(toolTipOf(0), u"b.jpg"_qs);
    }

    // An empty list stands for a cancelled dialog. The list stays hidden and the height stays 500,
    // where a started batch would make it 650.
    void cancelledDialogChangesNothing() {
        runBatch({});
        QCOMPARE(dialogs.lastFileDialogTitle, u"Select HEIC Photos to Convert"_qs);
        QCOMPARE(dialogs.lastFilters,
                 (QStringList{u"HEIC Photos (*.heic *.HEIC *.heif *.HEIF *.hif *.HIF)"_qs,
                              u"All Files (*.*)"_qs}));
        QVERIFY(dialogs.messages.isEmpty());
        QVERIFY(!child<QWidget>("file_list_frame")->isVisible());
        QCOMPARE(window->centralWidget()->height(), 500);
        QCOMPARE(child<QLabel>("status_label")->text(), QString());
    }

    // The dialog's own filter decides what it lists, matching names case by case as Qt's dialog
    // does on Linux; what the user picks through "All Files" is kept or dropped by its name.
    void dialogListsAndTakesCameraPhotos_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("taken");
        QTest::newRow("phone photo") << u"IMG_1.heic"_qs << true << true;
        QTest::newRow("phone photo in capitals") << u"IMG_1.HEIC"_qs << true << true;
        QTest::newRow("HEIF") << u"IMG_1.heif"_qs << true << true;
        QTest::newRow("camera photo") << u"IMG_1.HIF"_qs << true << true;
        QTest::newRow("camera photo, lower case") << u"IMG_1.hif"_qs << true << true;
        // None of the six patterns has this mix of capitals, so the dialog leaves it out; chosen
        // through "All Files" it is accepted, because the window's own check ignores case.
        QTest::newRow("camera photo, mixed case") << u"IMG_1.Hif"_qs << false << true;
        // The name contains .HIF but ends in .xmp, so looking for the extension anywhere in the
        // name would be wrong.
        QTest::newRow("a camera's sidecar") << u"IMG_1.HIF.xmp"_qs << false << false;
        QTest::newRow("JPEG") << u"IMG_1.jpg"_qs << false << false;
    }
    // Compares two separate decisions about one name: whether the dialog's patterns list it, and
    // whether the window passes it to the converter.
    void dialogListsAndTakesCameraPhotos() {
        QFETCH(QString, name);
        QFETCH(bool, listed);
        QFETCH(bool, taken);
        window.reset();
        open(*fakeConverter);
        runBatch({dir.filePath(name)});
        const QString filter = dialogs.lastFilters.value(0);
        // From "HEIC Photos (*.heic *.HEIC ...)" this keeps what follows the bracket, drops the
        // closing one and splits at the spaces, leaving the patterns alone.
        const QStringList globs = filter.section(u'(', 1).chopped(1).split(u' ');
        const bool matched = std::any_of(globs.begin(), globs.end(), [&](const QString &glob) {
            // The expression is anchored at both ends and respects case, so *.HIF matches
            // IMG_1.HIF but neither IMG_1.hif nor IMG_1.HIF.xmp.
            return QRegularExpression(QRegularExpression::wildcardToRegularExpression(glob))
                .match(name)
                .hasMatch();
        });
        QCOMPARE(matched, listed);
        QCOMPARE(fakeConverter->calls().contains(name + u" at 95"_qs), taken);
        // value(0) yields a default message if no box was shown, so a missing box fails the
        // comparison and doesn't read past the end.
        QCOMPARE(dialogs.messages.value(0).title, taken ? u"Success!"_qs : u"No HEIC Files"_qs);
    }

    void returnOrEnterOnTheSelectButtonOpensTheDialog_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    // A focused push button answers Space by itself in Qt, whereas Return and Enter are commonly
    // left to dialogs; here all three have to open the file dialog.
    void returnOrEnterOnTheSelectButtonOpensTheDialog() {
        QFETCH(int, key);
        auto *button = child<QPushButton>("files_btn");
        button->setFocus();
        QTest::keyClick(button, Qt::Key(key));
        // Waiting lets the event loop run, so the test holds whether the dialog opens at once or a
        // moment after the key.
        QTRY_COMPARE(dialogs.lastFileDialogTitle, u"Select HEIC Photos to Convert"_qs);
    }

    // The final box runs an event loop of its own; photos that arrive while it is open wait
    // until it closes, rather than convert under it.
    void photosArrivingUnderTheFinalBoxWaitForIt() {
        window.reset();
        open(*fakeConverter);
        // Creates empty files, which is enough because the fake converts nothing.
        for (const QString &name : {u"a.heic"_qs, u"b.heic"_qs})
            QVERIFY(QFile(dir.filePath(name)).open(QIODevice::WriteOnly));
        bool convertedUnderTheBox = false;
        dialogs.onMessage = [&] {
            // The callback runs for the second batch's box as well; without this check it would
            // hand in b.heic again there.
            if (dialogs.messages.size() != 1)
                return;
            window->open_paths({dir.filePath(u"b.heic"_qs)});
            // Runs the event loop under the open box, which gives a batch that started too early
            // the time to show itself.
            QTest::qWait(300);
            // The first batch leaves three calls: begin, a.heic and end. A fourth reveals a batch
            // that ran under the box even if it is over by now, when isRunning() would no longer
            // tell.
            convertedUnderTheBox = runner()->isRunning() || fakeConverter->calls().size() > 3;
        };
        runBatch({dir.filePath(u"a.heic"_qs)});
        // The second batch starts by itself after the box closes, and runBatch() may return before
        // that, so its own box is what the test waits for.
        QTRY_COMPARE(dialogs.messages.size(), 2);
        QVERIFY(!convertedUnderTheBox);
        QCOMPARE(fakeConverter->calls(), (QStringList{u"begin"_qs, u"a.heic at 95"_qs, u"end"_qs,
                                                      u"begin"_qs, u"b.heic at 95"_qs, u"end"_qs}));
    }

    // The paths name no existing files: the choice is made by extension, and nothing is left to
    // convert.
    void selectionWithoutHeicOnlyWarns() {
        runBatch({dir.filePath(u"a.jpg"_qs), dir.filePath(u"b.png"_qs)});
        QCOMPARE(dialogs.messages.size(), 1);
        QCOMPARE(dialogs.messages[0].kind, MessageKind::Warning);
        QCOMPARE(dialogs.messages[0].title, u"No HEIC Files"_qs);
        QCOMPARE(dialogs.messages[0].text, u"Please select HEIC photo files."_qs);
        QVERIFY(!child<QWidget>("file_list_frame")->isVisible());
    }

    // Everything the window shows of a batch, step by step, with a converter that converts
    // nothing and holds each photo until the step before it has been looked at.
    void visibleSequenceOfABatch_data() {
        // A row gives the photos and their failures, then the expected snapshots, box and
        // converter calls. closeAtPhoto is the index, from 0, of the photo during which the window
        // closes, or -1 for never; an empty box means that none may show.
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<PhotoFailures>("failures");
        QTest::addColumn<int>("closeAtPhoto");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QStringList>("converterCalls");

        // Two photos give six snapshots: one when listed, two for each photo (started and done)
        // and one at the end. A converted row changes to its result's name, so b.HEIC becomes
        // b.jpg.
        QTest::newRow("all converted")
            << QStringList{u"a.heic"_qs, u"b.HEIC"_qs} << PhotoFailures{} << -1
            << QStringList{u" | ⏳ a.heic, ⏳ b.HEIC | 0/2 | button off"_qs,
                           u"Converting 1 of 2... | 🔄 a.heic, ⏳ b.HEIC | 0/2 | button off"_qs,
                           u"Converting 1 of 2... | ✅ a.jpg, ⏳ b.HEIC | 1/2 | button off"_qs,
                           u"Converting 2 of 2... | ✅ a.jpg, 🔄 b.HEIC | 1/2 | button off"_qs,
                           u"Converting 2 of 2... | ✅ a.jpg, ✅ b.jpg | 2/2 | button off"_qs,
                           u"✅ Successfully converted 2 photo(s) at 95% quality! | ✅ a.jpg, ✅ "
                           u"b.jpg | "
                           u"no bar | button on"_qs}
            << u"Success!: Converted 2 photo(s) to JPG at 95% quality.\n\nFiles saved in the "
               u"same folder as originals."_qs
            << QStringList{u"a.heic"_qs, u"b.HEIC"_qs};

        // A failed photo moves the bar on like a converted one, from 1/3 to 2/3, but its row keeps
        // the original name. The box gives counts and no reason.
        QTest::newRow("some failed")
            << QStringList{u"a.heic"_qs, u"b.heic"_qs, u"c.heic"_qs}
            << PhotoFailures{{u"b.heic"_qs, conversionError(u"Unrecognised image"_qs)}} << -1
            << QStringList{u" | ⏳ a.heic, ⏳ b.heic, ⏳ c.heic | 0/3 | button off"_qs,
                           u"Converting 1 of 3... | 🔄 a.heic, ⏳ b.heic, ⏳ c.heic | 0/3 | button off"_qs,
                           u"Converting 1 of 3... | ✅ a.jpg, ⏳ b.heic, ⏳ c.heic | 1/3 | button off"_qs,
                           u"Converting 2 of 3... | ✅ a.jpg, 🔄 b.heic, ⏳ c.heic | 1/3 | button off"_qs,
                           u"Converting 2 of 3... | ✅ a.jpg, ❌ b.heic, ⏳ c.heic | 2/3 | button off"_qs,
                           u"Converting 3 of 3... | ✅ a.jpg, ❌ b.heic, 🔄 c.heic | 2/3 | button off"_qs,
                           u"Converting 3 of 3... | ✅ a.jpg, ❌ b.heic, ✅ c.jpg | 3/3 | button off"_qs,
                           u"⚠️ Converted 2, 1 failed. | ✅ a.jpg, ❌ b.heic, ✅ c.jpg | no "
                           u"bar "
                           u"| "
                           u"button on"_qs}
            << u"Partial Success: Converted 2 photo(s).\n1 failed."_qs
            << QStringList{u"a.heic"_qs, u"b.heic"_qs, u"c.heic"_qs};

        // Both photos fail for different reasons, and the box must name the first one's alone.
        QTest::newRow("all failed")
            << QStringList{u"a.heic"_qs, u"b.heic"_qs}
            << PhotoFailures{{u"a.heic"_qs, conversionError(u"Not a photo"_qs)},
                             {u"b.heic"_qs, conversionError(u"Truncated"_qs)}}
            << -1
            << QStringList{u" | ⏳ a.heic, ⏳ b.heic | 0/2 | button off"_qs,
                           u"Converting 1 of 2... | 🔄 a.heic, ⏳ b.heic | 0/2 | button off"_qs,
                           u"Converting 1 of 2... | ❌ a.heic, ⏳ b.heic | 1/2 | button off"_qs,
                           u"Converting 2 of 2... | ❌ a.heic, 🔄 b.heic | 1/2 | button off"_qs,
                           u"Converting 2 of 2... | ❌ a.heic, ❌ b.heic | 2/2 | button off"_qs,
                           u"❌ Conversion failed. | ❌ a.heic, ❌ b.heic | no bar | button on"_qs}
            << u"Failed: Could not convert photos.\na.heic: Not a photo"_qs
            << QStringList{u"a.heic"_qs, u"b.heic"_qs};

        // The photo in progress ends; no further photo starts and no box shows.
        QTest::newRow("closed mid-batch")
            << QStringList{u"a.heic"_qs, u"b.heic"_qs, u"c.heic"_qs} << PhotoFailures{} << 1
            << QStringList{u" | ⏳ a.heic, ⏳ b.heic, ⏳ c.heic | 0/3 | button off"_qs,
                           u"Converting 1 of 3... | 🔄 a.heic, ⏳ b.heic, ⏳ c.heic | 0/3 | button off"_qs,
                           u"Converting 1 of 3... | ✅ a.jpg, ⏳ b.heic, ⏳ c.heic | 1/3 | button off"_qs,
                           u"Converting 2 of 3... | ✅ a.jpg, 🔄 b.heic, ⏳ c.heic | 1/3 | button off"_qs,
                           u"Converting 2 of 3... | ✅ a.jpg, ✅ b.jpg, ⏳ c.heic | 2/3 | button off"_qs,
                           u"Converting 2 of 3... | ✅ a.jpg, ✅ b.jpg, ⏳ c.heic | no bar | button on"_qs}
            << QString() << QStringList{u"a.heic"_qs, u"b.heic"_qs};
    }
    // Collects a snapshot at each report of the runner and compares the whole sequence afterwards,
    // so a wrong step shows up among its neighbours.
    void visibleSequenceOfABatch() {
        QFETCH(QStringList, names);
        QFETCH(PhotoFailures, failures);
        QFETCH(int, closeAtPhoto);
        QFETCH(QStringList, steps);
        QFETCH(QString, box);
        QFETCH(QStringList, converterCalls);
        for (const auto &[name, failure] : failures)
            fakeConverter->failPhoto(name, failure);
        SteppedConverter &converter = openStepped(*fakeConverter);
        // What the window has besides its central widget, such as the menu bar. It should stay the
        // same while the central widget grows from 500 to 650.
        const int frameHeight = window->height() - window->centralWidget()->height();

        QStringList seen;
        // Looks after the window has handled each report, then lets the photo go on.
        const auto look = [&] {
            seen.append(snapshot());
        };
        // Qt calls slots in the order they were connected, so these run after connections the
        // window made for itself and see its widgets already updated.
        connect(runner(), &BatchRunner::photoStarted, this, [&](int index) {
            look();
            if (index == closeAtPhoto)
                window->close();
            // Has to come last. Until then the photo is held, so its result can't arrive before
            // the snapshot, and a window closed above is closed while this photo is in progress.
            converter.allow();
        });
        connect(runner(), &BatchRunner::photoWritten, this, look);
        connect(runner(), &BatchRunner::photoFailed, this, look);
        connect(runner(), &BatchRunner::finished, this, look);

        // A folder with a drive on Windows: "/photos" would gain the current one.
        const QString folder = QDir::rootPath() + u"photos"_qs;
        QStringList paths;
        for (const QString &name : names)
            paths.append(folder + u'/' + name);
        startBatch(paths);
        // No report has been handled yet, so this catches the listed rows with an empty status
        // line: the first expected step.
        look();
        QCOMPARE(window->centralWidget()->size(), QSize(580, 650));
        QCOMPARE(window->height(), 650 + frameHeight);
        QCOMPARE(child<QLabel>("folder_label")->text(),
                 u"📁 "_qs + QDir::toNativeSeparators(folder));
        waitForBatchEnd();

        QCOMPARE(seen, steps);
        QStringList boxes;
        for (const FakeDialogs::Message &message : dialogs.messages)
            boxes.append(message.title + u": "_qs + message.text);
        QCOMPARE(boxes, box.isEmpty() ? QStringList{} : QStringList{box});
        // One begin and one end enclose the photos, also when photos fail or the window closes in
        // between.
        QStringList expectedCalls{u"begin"_qs};
        for (const QString &name : converterCalls)
            expectedCalls.append(name + u" at 95"_qs);
        expectedCalls.append(u"end"_qs);
        QCOMPARE(fakeConverter->calls(), expectedCalls);
        // The window hides if the test closed it, and has to be still there in the other cases.
        QCOMPARE(window->isVisible(), closeAtPhoto < 0);
    }

    // The converter throws a std::system_error and not a ConversionError. The batch has to go on
    // to c.heic all the same, and the row has to show the text of what().
    void failureOfAnotherKindFailsItsRowWithItsText() {
        const std::system_error noThread(
            std::make_error_code(std::errc::resource_unavailable_try_again));
        fakeConverter->failPhoto(u"b.heic"_qs, std::make_exception_ptr(noThread));
        open(*fakeConverter);
        runBatch({u"/photos/a.heic"_qs, u"/photos/b.heic"_qs, u"/photos/c.heic"_qs});

        QCOMPARE(rowTexts(child<ResultsList>("file_listbox")),
                 (QStringList{u"✅ a.jpg"_qs, u"❌ b.heic"_qs, u"✅ c.jpg"_qs}));
        checkOutcome(u"⚠️ Converted 2, 1 failed."_qs, QColor(u"#8B7024"_qs),
                     MessageKind::Warning, u"Partial Success"_qs);
        // The failed row keeps its mark and name; the pointer resting on it shows why.
        QCOMPARE(toolTipOf(1), u"b.heic: "_qs + QString::fromLocal8Bit(noThread.what()));
    }

    void menusAndAboutWorkDuringABatch() {
        openStepped(*fakeConverter);
        // The spy is set up before the batch starts, so the first report can't be missed. After it
        // the photo is held, and the batch is sure to be running during the steps that follow.
        QSignalSpy started(runner(), &BatchRunner::photoStarted);
        startBatch({u"/photos/a.heic"_qs});
        QVERIFY(started.wait());
        QVERIFY(runner()->isRunning());

        QMenuBar *menuBar = window->menuBar();
        QAction *file = menuBar->actions().at(0);
        // A real click on the menu bar, not a trigger(), shows that the window still handles input
        // while a photo is being converted.
        QTest::mouseClick(menuBar, Qt::LeftButton, {}, menuBar->actionGeometry(file).center());
        QTRY_VERIFY(file->menu()->isVisible());
        file->menu()->close();
        window->menuBar()->actions().at(1)->menu()->actions().at(0)->trigger();
        QCOMPARE(dialogs.messages.size(), 1);
        QVERIFY(dialogs.messages[0].title.startsWith(u"About"_qs));
        QVERIFY(runner()->isRunning());

        steppedConverter->open();
        waitForBatchEnd();
        // The first message is the About box and the second is the batch's result.
        QCOMPARE(dialogs.messages.size(), 2);
        QCOMPARE(dialogs.messages[1].title, u"Success!"_qs);
    }

    void statusLineIsCentredAndWrapsAt450_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::newRow("converting") << u"Converting 1 of 3..."_qs << 1;
        QTest::newRow("partial") << u"⚠️ Converted 3, 2 failed."_qs << 1;
        QTest::newRow("success") << u"✅ Successfully converted 100 photo(s) at 100% quality!"_qs
                                 << 1;
        QTest::newRow("longer than 450 pixels")
            << u"⚠️ Converted 1, 2 failed. And then a line that runs on much further than the "
               u"four hundred and fifty pixels of the status line"_qs
            << 2;
    }
    // Measures the text as drawn, because the label's own geometry would not show where the text
    // lies within it.
    void statusLineIsCentredAndWrapsAt450() {
        QFETCH(QString, text);
        QFETCH(int, lines);
        auto *status = child<QLabel>("status_label");
        status->setText(text);
        // setText() merely posts a request for a new layout. Delivering it now gives the label its
        // final height and place before the picture is taken.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

        const QImage shot = window->grab().toImage();
        const QPoint top = status->mapTo(window.get(), QPoint(0, 0));
        // inkColumns() includes the bottom row, hence the - 1. The colour is the window's
        // background, so whatever else is on these rows counts as text.
        const auto [left, right] =
            inkColumns(shot, top.y(), top.y() + status->height() - 1, QColor(u"#f7fafc"_qs));
        QVERIFY2(right > left, "nothing drawn on the status line");
        const int windowCentre = window->width() / 2;
        // In a window 580 wide the centre is 290, so text from 140 to 438 has its middle at 289
        // and passes. Two pixels allow for rounding and for the blank edges of glyphs.
        QVERIFY2(std::abs((left + right) / 2 - windowCentre) <= 2,
                 qPrintable(u"text from %1 to %2 in a window %3 wide"_qs.arg(left).arg(right).arg(
                     window->width())));
        QVERIFY(right - left < 450);
        const int lineHeight = status->fontMetrics().lineSpacing();
        // The division drops the remainder, so spare height of less than one line doesn't count:
        // 50 pixels at a spacing of 20 are 2 lines.
        QCOMPARE(status->height() / lineHeight, lines);
    }

    // Without a colour font the mark would be drawn in the text's colour, so the test looks for
    // yellow pixels and is skipped where the font isn't installed.
    void warningMarkOfTheStatusLineIsInColour() {
        if (!QFontDatabase::families().contains(u"Noto Color Emoji"_qs))
            QSKIP("No colour-emoji font installed (fonts-noto-color-emoji)");
        fakeConverter->failPhoto(u"b.heic"_qs, conversionError(u"Not a photo"_qs));
        open(*fakeConverter);
        runBatch({u"/photos/a.heic"_qs, u"/photos/b.heic"_qs});
        auto *status = child<QLabel>("status_label");
        QCOMPARE(status->text(), u"⚠️ Converted 1, 1 failed."_qs);
        const QImage shot = status->grab().toImage();
        // The emoji's yellow; the text's dark gold, blended into the background, is never this.
        int yellow = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // For #8B7024 to reach a red of 220 it must be blended about three quarters into
                // the background, and its blue is then near 198, well above the limit of 100.
                yellow += c.red() > 220 && c.green() > 150 && c.blue() < 100;
            }
        }
        // More than a few pixels are asked for, so that stray edge pixels can't stand in for the
        // emoji.
        QVERIFY2(yellow > 20, qPrintable(QString::number(yellow)));
    }

    // Takes photos by extension whatever its case, and leaves the JPEG between them alone: it gets
    // no row and no part in the count.
    void mixedSelectionConvertsOnlyHeic() {
        const QString jpeg = dir.filePath(u"holiday.jpg"_qs);
        QVERIFY(QImage(8, 8, QImage::Format_RGB32).save(jpeg));
        runBatch({photo(u"one.HEIC"_qs), jpeg, photo(u"two.Heif"_qs)});

        const auto *list = child<ResultsList>("file_listbox");
        QCOMPARE(rowTexts(list), (QStringList{u"✅ one.jpg"_qs, u"✅ two.jpg"_qs}));
        // Had the JPEG been converted, its result would have been holiday_1.jpg, as holiday.jpg is
        // in use.
        QVERIFY(!QFile::exists(dir.filePath(u"holiday_1.jpg"_qs)));
        checkOutcome(u"✅ Successfully converted 2 photo(s) at 95% quality!"_qs,
                     QColor(u"#B28E30"_qs), MessageKind::Information, u"Success!"_qs);
        QVERIFY(!child<QProgressBar>("progress")->isVisible());
        QVERIFY(child<QPushButton>("files_btn")->isEnabled());
        QCOMPARE(child<QWidget>("slider_canvas")->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(child<QLabel>("folder_label")->text().startsWith(u"📁 "_qs));
    }

    // Photos and garbage alternate, so a failure must neither stop the batch nor shift a mark to a
    // neighbouring row.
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
        // A failed photo must leave no result behind, not even an unfinished one.
        QVERIFY(!QFile::exists(dir.filePath(u"b.jpg"_qs)));
    }

    void allFailingShowsTheFirstFailure() {
        runBatch({garbage(u"x.heic"_qs), garbage(u"y.heic"_qs)});
        checkOutcome(u"❌ Conversion failed."_qs, QColor(u"#e53e3e"_qs), MessageKind::Error,
                     u"Failed"_qs);
        QVERIFY(dialogs.messages[0].text.startsWith(u"Could not convert photos.\nx.heic: "_qs));
        // The text must be longer than its fixed beginning, so some reason follows. Its wording
        // comes from the decoder and is not compared.
        QVERIFY(dialogs.messages[0].text.size() > u"Could not convert photos.\nx.heic: "_qs.size());
    }

    // Through the program's own helper, with libheif's decoding made to crash or hang in it.
    void decoderThatCrashesOrHangsCostsItsRowsOnly_data() {
        if (!canFakeDecodeFaults())
            QSKIP(noFakeDecodeFaults);
        QTest::addColumn<QByteArray>("mode");

        QTest::newRow("crashes") << QByteArray("crash");
        QTest::newRow("never returns") << QByteArray("hang");
    }

    // The second photo shows that the batch gets past the first fault: both rows have to fail, and
    // the window has to survive.
    void decoderThatCrashesOrHangsCostsItsRowsOnly() {
        QFETCH(QByteArray, mode);
        const QStringList files{photo(u"a.heic"_qs), photo(u"b.heic"_qs)};
        // Declared before the converter so that it is in force when the helper runs and ends after
        // the converter is gone.
        const ScopedEnvironment faulty = faultyDecoding(mode);
        HelperProcessConverter converter(builtConvertHelper());
        open(converter);
        // Destroys the window before the local converter at each way out, including the early
        // return of a failed comparison. Otherwise cleanup() would destroy a window whose
        // converter no longer exists.
        const auto windowFirst = qScopeGuard([this] { window.reset(); });
        startBatch(files);
        // Waits longer than waitForBatchEnd(), because a helper that never returns has to be given
        // up for each of the two photos.
        QTRY_VERIFY_WITH_TIMEOUT(!runner()->isRunning(), 90'000);

        QCOMPARE(rowTexts(child<ResultsList>("file_listbox")),
                 (QStringList{u"❌ a.heic"_qs, u"❌ b.heic"_qs}));
        checkOutcome(u"❌ Conversion failed."_qs, QColor(u"#e53e3e"_qs), MessageKind::Error,
                     u"Failed"_qs);
        QCOMPARE(dialogs.messages[0].text,
                 u"Could not convert photos.\na.heic: The decoder stopped unexpectedly while "
                 u"reading this photo."_qs);
        QVERIFY(window->isVisible());
    }

    // The second batch finds the window already at 650 and has to leave it there.
    void windowGrowsOnceToTheBatchHeight() {
        const int frameHeight = window->height() - window->centralWidget()->height();
        runBatch({photo(u"a.heic"_qs)});
        QCOMPARE(window->centralWidget()->size(), QSize(580, 650));
        QCOMPARE(window->height(), 650 + frameHeight);
        runBatch({photo(u"b.heic"_qs)});
        QCOMPARE(window->centralWidget()->size(), QSize(580, 650));
        QVERIFY(child<QWidget>("file_list_frame")->isVisible());
    }

    // Sets 75% before the batch and changes it during the batch, then looks for the quality in the
    // status line, the box and the files themselves.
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
            // Byte 0 of the segment holds the table's precision and number, so byte 1 is the first
            // value. IJG scales by 200 - 2 * 75 = 50 percent, and (16 * 50 + 50) / 100 gives 8;
            // the later setting of 60 would give 13.
            QCOMPARE(int(quint8(tables.first().at(1))), 8);
        }
    }

    void sliderIgnoresInputDuringABatch() {
        auto *slider = child<QualitySlider>("slider_canvas");
        // The click is sent from the event loop while runBatch() waits. It lands near the slider's
        // left end, far from 95, so an accepted click would change the quality.
        QTimer::singleShot(
            0, slider, [slider] { QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(8, 12)); });
        runBatch({photo(u"a.heic"_qs)});
        QCOMPARE(slider->quality(), 95);
    }

    // Uses the real converter behind the stepped one, so the files on disk show which photos were
    // finished.
    void closingMidBatchEndsThePhotoInProgressOnly() {
        SteppedConverter &converter = openStepped(realConverter);
        const QStringList files{photo(u"a.heic"_qs), photo(u"b.heic"_qs), photo(u"c.heic"_qs)};
        auto *list = child<ResultsList>("file_listbox");
        // Lets one photo through ahead of time: a.heic converts, and b.heic is started and then
        // held.
        converter.allow();
        startBatch(files);
        QTRY_COMPARE(rowText(list, 1), u"🔄 b.heic"_qs);

        // As the program ends: the window closes, and is destroyed while b.heic converts.
        window->close();
        QVERIFY(!window->isVisible());
        // The hold is lifted before the window is destroyed; b.heic could otherwise never end, and
        // the window could not go.
        converter.open();
        window.reset();

        QVERIFY(dialogs.messages.isEmpty());
        QCOMPARE(QDir(dir).entryList({u"*.jpg"_qs}, QDir::Files, QDir::Name),
                 (QStringList{u"a.jpg"_qs, u"b.jpg"_qs}));
        // The JPEG has to be readable at the photo's full size, so b.heic was finished and not cut
        // off by the closing window.
        QCOMPARE(QImage(dir.filePath(u"b.jpg"_qs)).size(), HeicFixture{}.size);
    }

    void inputChangedAfterSelectionFailsOnItsRow_data() {
        QTest::addColumn<InputChange>("inputChange");
        QTest::addColumn<QString>("reason");
        // `reason` is a part of the expected message, not the whole; the text for a missing file
        // is asked of a helper.
        QTest::newRow("deleted") << InputChange::Deleted << missingFileReason();
        QTest::newRow("replaced by a folder") << InputChange::Folder << u"folder"_qs;
        QTest::newRow("replaced by garbage") << InputChange::Garbage << u"Unrecognised"_qs;
        QTest::newRow("emptied") << InputChange::Emptied << u"empty"_qs;
    }
    // The file is sound when chosen and bad when its turn comes. The batch has to find this out on
    // that row and still convert the photos around it.
    void inputChangedAfterSelectionFailsOnItsRow() {
        QFETCH(InputChange, inputChange);
        QFETCH(QString, reason);
        SteppedConverter &converter = openStepped(realConverter);
        const QStringList files{photo(u"a.heic"_qs), photo(u"b.heic"_qs), photo(u"c.heic"_qs)};
        // The rows are listed, no file has been converted yet.
        startBatch(files);
        // Nothing can be read before open() below, so the change is sure to come before the file's
        // turn.
        change(files[1], inputChange);
        converter.open();
        waitForBatchEnd();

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
        // A small file system of 4 MiB can be filled without touching the real disk. Where it
        // can't be mounted, the test is skipped.
        TestMounts mounts;
        if (!mounts.mountTmpfs(disk, 4 << 20))
            QSKIP(qPrintable(u"No tmpfs for a full disk: "_qs + mounts.error()));
        const QDir diskDir(disk);
        const QString large = diskDir.filePath(u"large.heic"_qs);
        const QString small = diskDir.filePath(u"small.heic"_qs);
        writeHeic(large, {.size = {1024, 1024}});
        writeHeic(small, {.size = {64, 48}});
        // Comes after both photos are written, as they would no longer fit.
        fillDisk(disk, u"filler"_qs, 8192); // room for the small JPEG only

        runBatch({large, small});
        QCOMPARE(rowTexts(child<ResultsList>("file_listbox")),
                 (QStringList{u"❌ large.heic"_qs, u"✅ small.jpg"_qs}));
        // No large.jpg may remain: a result that ran out of space has to be removed, which also
        // leaves room for small.jpg.
        QCOMPARE(diskDir.entryList(QDir::Files, QDir::Name),
                 (QStringList{u"filler"_qs, u"large.heic"_qs, u"small.heic"_qs, u"small.jpg"_qs}));
    }

    // The folder is read-only for b.heic alone, and the steps make sure of that: wait for a row,
    // change the mount, then allow the next photo.
    void folderTurningReadOnlyFailsOnlyTheFilesMeanwhile() {
        SteppedConverter &converter = openStepped(realConverter);
        const QStringList files{photo(u"a.heic"_qs), photo(u"b.heic"_qs), photo(u"c.heic"_qs)};
        const auto *list = child<ResultsList>("file_listbox");
        // Made before the batch starts, so that its worker thread sees the mounts.
        TestMounts mounts;
        converter.allow();
        startBatch(files);
        // a.jpg has to be finished before the folder is locked, or the wrong photo would fail.
        QTRY_COMPARE(rowText(list, 0), u"✅ a.jpg"_qs);
        if (!mounts.makeReadOnly(dir.path()))
            QSKIP(qPrintable(u"No read-only mount: "_qs + mounts.error()));
        converter.allow();
        QTRY_COMPARE(rowText(list, 1), u"❌ b.heic"_qs);
        // Makes the folder writable again while c.heic is still held, so its success shows that
        // the earlier failure left nothing behind.
        mounts.unmountLast();
        converter.allow();
        waitForBatchEnd();

        QCOMPARE(rowTexts(list), (QStringList{u"✅ a.jpg"_qs, u"❌ b.heic"_qs, u"✅ c.jpg"_qs}));
        QVERIFY(!QFile::exists(dir.filePath(u"b.jpg"_qs)));
        QCOMPARE(child<QLabel>("status_label")->text(), u"⚠️ Converted 2, 1 failed."_qs);
    }

    // A finished row can be clicked while later photos are still to come, and the click must not
    // disturb the batch.
    void convertedRowsActDuringABatch() {
        SteppedConverter &converter = openStepped(realConverter);
        converter.allow();
        startBatch({photo(u"a.heic"_qs), photo(u"b.heic"_qs)});
        auto *list = child<ResultsList>("file_listbox");
        // Once b.heic has started, a.heic is finished and its row can act; b.heic stays held until
        // open().
        QTRY_COMPARE(rowText(list, 1), u"🔄 b.heic"_qs);
        QCOMPARE(rowText(list, 0), u"✅ a.jpg"_qs);

        // A real click at the middle of the row, in the viewport's coordinates, so the path from
        // mouse to launcher is covered.
        const QPoint row0 = list->visualItemRect(list->item(0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row0);
        const QString jpeg = QDir::toNativeSeparators(dir.filePath(u"a.jpg"_qs));
        QCOMPARE(launcher.launches, QList<LaunchStep>{revealFileStep(currentPlatform(), jpeg)});
        QVERIFY(runner()->isRunning());
        converter.open();
        waitForBatchEnd();
    }

    // Emits the list's signals directly and checks what the window makes of them: a release shows
    // the file in its folder, a double click opens it.
    void convertedRowsAndFolderLineAct() {
        runBatch({photo(u"a.heic"_qs), garbage(u"b.heic"_qs)});
        auto *list = child<ResultsList>("file_listbox");
        // Row 1 failed and has no JPEG, so releasing it must launch nothing.
        emit list->rowReleased(1);
        QVERIFY(launcher.launches.isEmpty());
        emit list->rowReleased(0);
        emit list->rowDoubleClicked(0);
        const QString jpeg = QDir::toNativeSeparators(dir.filePath(u"a.jpg"_qs));
        QCOMPARE(launcher.launches, (QList<LaunchStep>{revealFileStep(currentPlatform(), jpeg),
                                                       openFileStep(currentPlatform(), jpeg)}));

        launcher.launches.clear();
        // The folder line acts on the press itself; no release is sent.
        QTest::mousePress(child<QLabel>("folder_label"), Qt::LeftButton);
        QCOMPARE(launcher.launches,
                 QList<LaunchStep>{
                     openFolderStep(currentPlatform(), QDir::toNativeSeparators(dir.path()))});
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestHeicConverter)
#include "tst_heicconverter.moc"
