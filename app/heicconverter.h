#pragma once

#include "batch/batchinput.h"
#include "core/conversionoptions.h"
#include "fileactions.h"

#include <QIcon>
#include <QMainWindow>
#include <QMap>

#include <chrono>

class BatchRunner;
class Dialogs;
class Launcher;
class PhotoConverter;
class QAction;
class QMenu;
class FolderLinkLabel;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QualitySlider;
class ResultsList;

/// The main window: quality slider, the Select button, and the results of the latest batch.
class HEICConverter : public QMainWindow {
    Q_OBJECT

public:
    /// Builds and shows the window. Without `libsAvailable` it opens all the same, but cannot
    /// convert. Batches convert their photos with `converter`, which must outlive the window.
    /// `splashPause` is how long the loading splash stays before the window shows.
    HEICConverter(bool libsAvailable, Dialogs &dialogs, Launcher &launcher,
                  PhotoConverter &converter,
                  std::chrono::milliseconds splashPause = std::chrono::milliseconds(1500));

    /// Runs the event loop until the window is closed; returns the program's exit status.
    int run();

    /// Converts the photos at `paths`, and those in the folders there, as a batch chosen in the
    /// dialog would be (see expandPhotoPaths()). While a batch runs, or its final box is open,
    /// they wait for its end.
    void open_paths(const QStringList &paths);

protected:
    void closeEvent(QCloseEvent *event) override;
    // Photos and folders dropped on the window while it is idle start a batch.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void _show_splash();
    void _set_icon();
    void _setup_ui();
    void _add_title(QVBoxLayout *main);
    void _add_options_panel(QVBoxLayout *main);
    void _add_quality_section(QVBoxLayout *main);
    void _add_select_button(QVBoxLayout *main);
    void _add_status_line(QVBoxLayout *main);
    void _add_results_area(QVBoxLayout *main);
    void _add_progress_bar(QVBoxLayout *main);
    void _add_drop_outline(QWidget *container);
    void _setup_menu();
    QAction *_add_remembered_option(QMenu *menu, const QString &text, const QString &key,
                                    bool onAtFirst);
    void _release_always_on_top();
    void _set_slider_enabled(bool enabled);
    void _update_quality_label(int quality);
    void _exit_app();
    void _show_about();

    void _select_files();
    void _warn_no_heic_files();
    bool _busy() const;
    bool _takes_drop(QDropEvent *event) const;
    void _show_drop_outline(bool shown);
    void _convert_files(const QList<BatchInput> &inputs);
    void _on_photo_started(int index);
    void _on_photo_written(int index, const QString &outputPath);
    void _on_photo_failed(int index, const QString &failureText);
    void _on_batch_finished(int converted, const QStringList &errors);
    void _update_folder_display();
    void _report(qsizetype converted, const QStringList &errors);

    void _open_output_folder();
    void _on_single_click(int row);
    void _on_double_click(int row);

    const bool libs_available;
    Dialogs &dialogs;
    const FileActions file_actions;
    const std::chrono::milliseconds splash_pause;
    BatchRunner *runner = nullptr;

    QIcon _icon_photos;
    QLabel *quality_value_label = nullptr;
    QualitySlider *slider_canvas = nullptr;
    QPushButton *files_btn = nullptr;
    QAction *remove_location_action = nullptr;
    QAction *keep_hdr_action = nullptr;
    QLabel *status_label = nullptr;
    QWidget *file_list_frame = nullptr;
    QWidget *folder_frame = nullptr;
    FolderLinkLabel *folder_label = nullptr;
    ResultsList *file_listbox = nullptr;
    QWidget *progress_row = nullptr;
    QProgressBar *progress = nullptr;
    QWidget *drop_outline = nullptr;

    QMap<int, QString> converted_files;
    QString output_folder;
    // The batch in progress or the latest one: its inputs, in their rows' order, and quality.
    QList<BatchInput> batch_inputs;
    ConversionOptions batch_options;
    // Photos and folders handed over while a batch ran; they are converted after it.
    QStringList waiting_paths;
    bool closing = false;
    bool reporting = false; ///< a batch's final box is open
};
