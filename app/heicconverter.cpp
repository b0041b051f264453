#include "heicconverter.h"

#include "actionbutton.h"
#include "appinfo.h"
#include "appstyle.h"
#include "batch/batchrunner.h"
#include "batch/batchtexts.h"
#include "batch/photopaths.h"
#include "dialogs.h"
#include "folderlinklabel.h"
#include "loadingsplash.h"
#include "qualityslider.h"
#include "resultslist.h"
#include "widgetparts.h"
#include "windowicon.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

namespace {

const QString waitingMark = u"⏳ "_qs;
const QString convertingMark = u"🔄 "_qs;
const QString doneMark = u"✅ "_qs;
const QString failedMark = u"❌ "_qs;

QString fileName(const QString &path) {
    return QFileInfo(path).fileName();
}

/// A row with one widget at the left edge and one at the right.
QWidget *splitRow(QWidget *left, QWidget *right) {
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(left);
    layout->addStretch();
    layout->addWidget(right);
    return row;
}

// Keyboard focus shows as a light ring inside the button's edge, where it has room, rather than
// as the style's frame drawn tight round the text.
QString buttonStyle(const QColor &background) {
    return uR"(QPushButton { background: %1; color: white; border: 2px solid %1; padding: 6px 18px;
  outline: none; }
QPushButton:hover, QPushButton:pressed { background: %2; border-color: %2; }
QPushButton:focus { border-color: %4; }
QPushButton:disabled { background: %1; border-color: %1; color: %3; })"_qs.arg(
        cssColour(background), cssColour(gold_dark), cssColour(BUTTON_BUSY_TEXT),
        cssColour(BUTTON_FOCUS_RING));
}

QString progressStyle() {
    return uR"(QProgressBar { background: %1; border: 1px solid %1; min-height: 18px; }
QProgressBar::chunk { background: %2; border-top: 1px solid %3; border-left: 1px solid %3;
  border-bottom: 1px solid %4; border-right: 1px solid %4; })"_qs.arg(
        cssColour(TROUGH), cssColour(gold), cssColour(gold_light), cssColour(gold_dark));
}

QString scrollBarStyle() {
    return uR"(QScrollBar:vertical { background: %1; width: 14px; margin: 0; border: none; }
QScrollBar::handle:vertical { background: %2; min-height: 24px; margin: 2px; }
QScrollBar::handle:vertical:hover { background: %3; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; })"_qs.arg(
        cssColour(TROUGH), cssColour(SCROLL_HANDLE), cssColour(gold_light));
}

QSettings userSettings() {
    return QSettings(SETTINGS_ORGANIZATION.toString(), SETTINGS_APPLICATION.toString());
}

/// The local files and folders a drag carries, in its order.
QStringList localPaths(const QMimeData *data) {
    QStringList paths;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

} // namespace

HEICConverter::HEICConverter(bool libsAvailable, Dialogs &dialogs, Launcher &launcher,
                             PhotoConverter &converter, std::chrono::milliseconds splashPause)
    : libs_available(libsAvailable)
    , dialogs(dialogs)
    , file_actions(launcher)
    , splash_pause(splashPause)
    , runner(new BatchRunner(converter, this)) {
    connect(runner, &BatchRunner::photoStarted, this, &HEICConverter::_on_photo_started);
    connect(runner, &BatchRunner::photoWritten, this, &HEICConverter::_on_photo_written);
    connect(runner, &BatchRunner::photoFailed, this, &HEICConverter::_on_photo_failed);
    connect(runner, &BatchRunner::finished, this, &HEICConverter::_on_batch_finished);
    _show_splash();
    setWindowTitle(u"%1 v%2"_qs.arg(APP_NAME, APP_VERSION));
    _set_icon();
    setFont(arialFont(11));
    _setup_ui();
    _setup_menu();
    setAcceptDrops(true);

    // The content area is fixed; the frame and the menu bar come on top of it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    move((screen.width() - IDLE_CONTENT_SIZE.width()) / 2,
         (screen.height() - IDLE_CONTENT_SIZE.height()) / 2);

    // Come up in front of whatever the user was doing, then behave like any other window.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    show();
    raise();
    activateWindow();
    QTimer::singleShot(ALWAYS_ON_TOP_TIME, this, &HEICConverter::_release_always_on_top);
}

int HEICConverter::run() {
    return QApplication::exec();
}

void HEICConverter::open_paths(const QStringList &paths) {
    if (paths.isEmpty() || !libs_available || closing)
        return;
    if (_busy()) {
        waiting_paths += paths;
        return;
    }
    const QList<BatchInput> inputs = expandPhotoPaths(paths);
    if (inputs.isEmpty()) {
        _warn_no_heic_files();
        return;
    }
    _convert_files(inputs);
}

void HEICConverter::closeEvent(QCloseEvent *event) {
    // The photo in progress ends (the runner waits for it when the window is destroyed); no
    // further photo starts and no final box shows.
    closing = true;
    runner->stop();
    event->accept();
}

void HEICConverter::dragEnterEvent(QDragEnterEvent *event) {
    dragMoveEvent(event);
}

// Asked again at every move: a batch may have started or ended since the drag came in.
void HEICConverter::dragMoveEvent(QDragMoveEvent *event) {
    _show_drop_outline(_takes_drop(event));
}

void HEICConverter::dragLeaveEvent(QDragLeaveEvent *) {
    _show_drop_outline(false);
}

void HEICConverter::dropEvent(QDropEvent *event) {
    _show_drop_outline(false);
    if (!_takes_drop(event))
        return;
    // After the drop has ended: the file manager waits for it, and a batch may end in a box.
    QTimer::singleShot(0, this,
                       [this, paths = localPaths(event->mimeData())] { open_paths(paths); });
}

/// Accepts a drag or drop of local files as a copy, or refuses it (the pointer then shows that
/// it cannot drop here): while a batch runs, and where nothing can be converted.
bool HEICConverter::_takes_drop(QDropEvent *event) const {
    // A drop accepted as a move would let the file manager delete the photos.
    const bool taken = libs_available && !_busy() && (event->possibleActions() & Qt::CopyAction) &&
                       !localPaths(event->mimeData()).isEmpty();
    if (taken) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
    return taken;
}

void HEICConverter::_show_drop_outline(bool shown) {
    drop_outline->setGeometry(centralWidget()->rect());
    drop_outline->raise();
    drop_outline->setVisible(shown);
}

void HEICConverter::_show_splash() {
    showLoadingSplash(this, splash_pause);
}

void HEICConverter::_set_icon() {
    QTextStream out(stdout);
    _icon_photos = loadWindowIcon(out);
    if (_icon_photos.isNull())
        return;
    setWindowIcon(_icon_photos);
    QApplication::setWindowIcon(_icon_photos);
}

void HEICConverter::_setup_ui() {
    auto *container = new QWidget;
    container->setObjectName(u"container"_qs);
    container->setFixedSize(IDLE_CONTENT_SIZE);
    fillBackground(container, bg_color);
    setCentralWidget(container);
    auto *containerLayout = column(container);

    auto *mainFrame = new QWidget;
    auto *main = column(mainFrame, 30, 15);
    containerLayout->addWidget(mainFrame, 1);
    // The footer holds nothing; it keeps 20 pixels free at the bottom.
    containerLayout->addSpacing(20);

    _add_title(main);
    _add_options_panel(main);
    _add_quality_section(main);
    _add_select_button(main);
    _add_status_line(main);
    _add_results_area(main);
    _add_progress_bar(main);
    // Spare space stays below the widgets until the results area takes it.
    main->addStretch();
    _add_drop_outline(container);
}

void HEICConverter::_add_title(QVBoxLayout *main) {
    main->addWidget(makeLabel(u"Veltria"_qs, arialFont(20, true), gold), 0, Qt::AlignHCenter);
    main->addWidget(makeLabel(u"HEIC to JPG Converter"_qs, arialFont(14), BODY_TEXT), 0,
                    Qt::AlignHCenter);
    main->addSpacing(10);
}

void HEICConverter::_add_options_panel(QVBoxLayout *main) {
    auto *panel = new QWidget;
    fillBackground(panel, PANEL_BG);
    auto *panelLayout = column(panel, 20, 15);
    panelLayout->addWidget(makeLabel(u"Convert Options:"_qs, arialFont(11, true), HEADING_TEXT));
    stack(panelLayout,
          makeLabel(u"• Select one or more HEIC files to convert\n"
                    u"• Use Ctrl+A to select all files in a folder"_qs,
                    arialFont(10), BODY_TEXT),
          5, 0, Qt::AlignLeft);
    stack(main, panel, 10, 15);
}

void HEICConverter::_add_quality_section(QVBoxLayout *main) {
    auto *qualitySection = new QWidget;
    auto *quality = column(qualitySection);
    quality_value_label = makeLabel(QString(), arialFont(10, true), gold);
    quality_value_label->setObjectName(u"quality_value_label"_qs);
    quality->addWidget(
        splitRow(makeLabel(u"JPG Quality:"_qs, arialFont(10), BODY_TEXT), quality_value_label));
    quality->addWidget(splitRow(makeLabel(u"Smaller file"_qs, arialFont(8), SCALE_TEXT),
                                makeLabel(u"Best quality"_qs, arialFont(8), SCALE_TEXT)));
    slider_canvas = new QualitySlider;
    slider_canvas->setObjectName(u"slider_canvas"_qs);
    connect(slider_canvas, &QualitySlider::qualityChanged, this,
            &HEICConverter::_update_quality_label);
    _update_quality_label(slider_canvas->quality());
    stack(quality, slider_canvas, 2, 5);
    stack(main, qualitySection, 5, 15);
}

void HEICConverter::_add_select_button(QVBoxLayout *main) {
    files_btn = new ActionButton(u"📄 Select HEIC Files"_qs);
    files_btn->setObjectName(u"files_btn"_qs);
    files_btn->setFont(arialFont(10));
    files_btn->setCursor(Qt::PointingHandCursor);
    files_btn->setStyleSheet(buttonStyle(libs_available ? gold : BUTTON_UNAVAILABLE));
    files_btn->setEnabled(libs_available);
    connect(files_btn, &QPushButton::clicked, this, &HEICConverter::_select_files);
    // Over a disabled widget Qt shows the pointer of its nearest enabled ancestor: this holder,
    // exactly the button's size, keeps the hand there while the button is disabled.
    auto *buttonHolder = new QWidget;
    buttonHolder->setCursor(Qt::PointingHandCursor);
    column(buttonHolder)->addWidget(files_btn);
    stack(main, buttonHolder, 8, 8, Qt::AlignHCenter);
}

void HEICConverter::_add_status_line(QVBoxLayout *main) {
    status_label =
        makeLabel(libs_available ? QString() : u"⚠️ Missing libraries. Please reinstall."_qs,
                  arialFont(11), libs_available ? gold : ERROR_RED);
    status_label->setObjectName(u"status_label"_qs);
    status_label->setWordWrap(true);
    status_label->setAlignment(Qt::AlignHCenter);
    // As wide as the lines may get, centred in its row: each line is centred in the window.
    status_label->setFixedWidth(STATUS_WRAP_WIDTH);
    status_label->setMinimumHeight(status_label->fontMetrics().height());
    stack(main, status_label, 15, 15, Qt::AlignHCenter);
}

// The results list with the folder line below it, both hidden until the first batch.
void HEICConverter::_add_results_area(QVBoxLayout *main) {
    file_list_frame = new QWidget;
    file_list_frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    file_list_frame->setObjectName(u"file_list_frame"_qs);
    auto *results = column(file_list_frame);
    results->setContentsMargins(0, 5, 0, 10);
    file_listbox = new ResultsList;
    file_listbox->setObjectName(u"file_listbox"_qs);
    file_listbox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    file_listbox->verticalScrollBar()->setStyleSheet(scrollBarStyle());
    file_listbox->setMinimumHeight(file_listbox->fontMetrics().height() * LIST_ROWS);
    connect(file_listbox, &ResultsList::rowReleased, this, &HEICConverter::_on_single_click);
    connect(file_listbox, &ResultsList::rowDoubleClicked, this, &HEICConverter::_on_double_click);
    results->addWidget(file_listbox, 1);
    folder_frame = new QWidget;
    folder_frame->setObjectName(u"folder_frame"_qs);
    auto *folderLine = column(folder_frame);
    folderLine->setContentsMargins(0, 5, 0, 0);
    folder_label = new FolderLinkLabel;
    folder_label->setObjectName(u"folder_label"_qs);
    connect(folder_label, &FolderLinkLabel::clicked, this, &HEICConverter::_open_output_folder);
    folderLine->addWidget(folder_label, 0, Qt::AlignLeft);
    results->addWidget(folder_frame);
    folder_frame->hide();
    main->addWidget(file_list_frame, 1);
    file_list_frame->hide();
}

void HEICConverter::_add_progress_bar(QVBoxLayout *main) {
    progress_row = new QWidget;
    auto *progressLayout = column(progress_row);
    progressLayout->setContentsMargins(0, 10, 0, 10);
    progress = new QProgressBar;
    progress->setObjectName(u"progress"_qs);
    progress->setFixedWidth(PROGRESS_LENGTH);
    progress->setTextVisible(false);
    progress->setStyleSheet(progressStyle());
    progressLayout->addWidget(progress, 0, Qt::AlignHCenter);
    main->addWidget(progress_row);
    progress_row->hide();
}

// Drawn over the content while a drop hovers; the pointer passes through it.
void HEICConverter::_add_drop_outline(QWidget *container) {
    drop_outline = new QFrame(container);
    drop_outline->setObjectName(u"drop_outline"_qs);
    drop_outline->setStyleSheet(
        u"#drop_outline { border: %1px solid %2; }"_qs.arg(DROP_OUTLINE_WIDTH)
            .arg(cssColour(gold)));
    drop_outline->setAttribute(Qt::WA_TransparentForMouseEvents);
    drop_outline->hide();
}

void HEICConverter::_setup_menu() {
    QMenu *file = menuBar()->addMenu(u"File"_qs);
    remove_location_action =
        _add_remembered_option(file, u"Remove location"_qs, u"removeLocation"_qs, false);
    keep_hdr_action = _add_remembered_option(file, u"Keep HDR"_qs, u"keepHdr"_qs, true);
    file->addSeparator();
    file->addAction(u"Exit"_qs, this, &HEICConverter::_exit_app);
    QMenu *help = menuBar()->addMenu(u"Help"_qs);
    help->addAction(u"About"_qs, this, &HEICConverter::_show_about);
    // Drop-down menus are windows of their own, which take no font from their parent unless told.
    for (QMenu *menu : {file, help})
        menu->setAttribute(Qt::WA_WindowPropagation);
}

// A checkable item whose state the next start of the program finds as the user left it.
QAction *HEICConverter::_add_remembered_option(QMenu *menu, const QString &text, const QString &key,
                                               bool onAtFirst) {
    QAction *option = menu->addAction(text);
    option->setObjectName(key);
    option->setCheckable(true);
    option->setChecked(userSettings().value(key, onAtFirst).toBool());
    connect(option, &QAction::toggled, this, [key](bool on) { userSettings().setValue(key, on); });
    return option;
}

void HEICConverter::_release_always_on_top() {
    // QWidget::setWindowFlag() would destroy the native window and create a new one, which
    // blinks; the window system takes the changed hint on the window that is there.
    const Qt::WindowFlags flags = windowFlags() & ~Qt::WindowStaysOnTopHint;
    overrideWindowFlags(flags);
    windowHandle()->setFlags(flags);
}

void HEICConverter::_set_slider_enabled(bool enabled) {
    slider_canvas->setInputEnabled(enabled);
}

void HEICConverter::_update_quality_label(int quality) {
    quality_value_label->setText(QString::number(quality) + u'%');
}

void HEICConverter::_exit_app() {
    close();
}

void HEICConverter::_show_about() {
    dialogs.showMessage(this, MessageKind::Information, u"About %1"_qs.arg(APP_NAME),
                        u"%1\nVersion %2\n\nConverts HEIC/HEIF photos to JPG.\n\n%3"_qs.arg(
                            APP_NAME, APP_VERSION, APP_COPYRIGHT));
}

void HEICConverter::_select_files() {
    const QStringList chosen = dialogs.chooseFiles(
        this, u"Select HEIC Photos to Convert"_qs,
        {u"HEIC Photos (*.heic *.HEIC *.heif *.HEIF *.hif *.HIF)"_qs, u"All Files (*.*)"_qs});
    if (chosen.isEmpty())
        return;
    const QStringList heic_files = keepHeifPaths(chosen);
    if (heic_files.isEmpty()) {
        _warn_no_heic_files();
        return;
    }
    _convert_files(photoInputs(heic_files));
}

void HEICConverter::_warn_no_heic_files() {
    dialogs.showMessage(this, MessageKind::Warning, u"No HEIC Files"_qs,
                        u"Please select HEIC photo files."_qs);
}

void HEICConverter::_convert_files(const QList<BatchInput> &inputs) {
    batch_inputs = inputs;
    batch_options = {slider_canvas->quality(), remove_location_action->isChecked(),
                     keep_hdr_action->isChecked()};

    file_list_frame->show();
    centralWidget()->setFixedSize(BATCH_CONTENT_SIZE);

    output_folder = QDir::toNativeSeparators(QFileInfo(inputs.first().path).absolutePath());
    _update_folder_display();

    converted_files.clear();
    file_listbox->clear();
    for (const BatchInput &input : inputs)
        file_listbox->addItem(waitingMark + fileName(input.path));

    progress->setRange(0, int(inputs.size()));
    progress->setValue(0);
    progress_row->show();
    files_btn->setEnabled(false);
    _set_slider_enabled(false);
    runner->start(inputs, batch_options);
}

void HEICConverter::_on_photo_started(int index) {
    setTextColour(status_label, gold);
    status_label->setText(convertingStatusText(index, batch_inputs.size()));
    QListWidgetItem *row = file_listbox->item(index);
    row->setText(convertingMark + fileName(batch_inputs[index].path));
    file_listbox->scrollToItem(row);
}

void HEICConverter::_on_photo_written(int index, const QString &outputPath) {
    converted_files[index] = outputPath;
    QListWidgetItem *row = file_listbox->item(index);
    row->setText(doneMark + fileName(outputPath));
    // The row may cut a long name short.
    row->setToolTip(batch_options.removeLocation ? fileName(outputPath) + u"\nLocation removed."_qs
                                                 : fileName(outputPath));
    progress->setValue(index + 1);
}

void HEICConverter::_on_photo_failed(int index, const QString &failureText) {
    QListWidgetItem *row = file_listbox->item(index);
    row->setText(failedMark + fileName(batch_inputs[index].path));
    row->setToolTip(failureText);
    progress->setValue(index + 1);
}

void HEICConverter::_on_batch_finished(int converted, const QStringList &errors) {
    progress_row->hide();
    files_btn->setEnabled(true);
    _set_slider_enabled(true);
    if (closing)
        return;
    _report(converted, errors);
    open_paths(std::exchange(waiting_paths, {}));
}

void HEICConverter::_report(qsizetype converted, const QStringList &errors) {
    const BatchOutcome outcome = batchOutcome(converted, errors, batch_options);
    struct Look {
        QColor colour;
        MessageKind box;
    };
    const Look look =
        outcome.kind == BatchOutcome::Kind::Success          ? Look{gold, MessageKind::Information}
        : outcome.kind == BatchOutcome::Kind::PartialSuccess ? Look{gold_dark, MessageKind::Warning}
                                                             : Look{ERROR_RED, MessageKind::Error};
    setTextColour(status_label, look.colour);
    status_label->setText(outcome.statusText);
    // The box runs an event loop of its own: a batch started meanwhile would run under it.
    reporting = true;
    dialogs.showMessage(this, look.box, outcome.boxTitle, outcome.boxText);
    reporting = false;
}

// A batch runs, or its final box is still open: new photos wait.
bool HEICConverter::_busy() const {
    return runner->isRunning() || reporting;
}

void HEICConverter::_update_folder_display() {
    if (output_folder.isEmpty()) {
        folder_frame->hide();
        return;
    }
    folder_label->setText(u"📁 "_qs + folderDisplayText(output_folder));
    folder_frame->show();
}

void HEICConverter::_open_output_folder() {
    file_actions.openOutputFolder(output_folder);
}

void HEICConverter::_on_single_click(int row) {
    file_actions.revealFile(converted_files.value(row));
}

void HEICConverter::_on_double_click(int row) {
    file_actions.openFile(converted_files.value(row));
}
