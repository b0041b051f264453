#pragma once

#include "fileactions.h"

#include <QIcon>
#include <QMainWindow>
#include <QMap>

#include <chrono>

class BatchRunner;
class Dialogs;
class Launcher;
class PhotoConverter;
class FolderLinkLabel;
class QLabel;
class QProgressBar;
class QPushButton;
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

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void _show_splash();
    void _set_icon();
    void _setup_ui();
    void _setup_menu();
    void _release_always_on_top();
    void _set_slider_enabled(bool enabled);
    void _update_quality_label(int quality);
    void _exit_app();
    void _show_about();

    void _select_files();
    void _convert_files(const QStringList &heic_files);
    void _on_photo_started(int index);
    void _on_photo_written(int index, const QString &outputPath);
    void _on_photo_failed(int index, const QString &failureText);
    void _on_batch_finished(int converted, const QStringList &errors);
    void _update_folder_display();
    void _report(qsizetype converted, const QStringList &errors, int quality);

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
    QLabel *status_label = nullptr;
    QWidget *file_list_frame = nullptr;
    QWidget *folder_frame = nullptr;
    FolderLinkLabel *folder_label = nullptr;
    ResultsList *file_listbox = nullptr;
    QWidget *progress_row = nullptr;
    QProgressBar *progress = nullptr;

    QMap<int, QString> converted_files;
    QString output_folder;
    // The batch in progress or the latest one: its photos, in their rows' order, and quality.
    QStringList batch_files;
    int batch_quality = 0;
    bool closing = false;
};
