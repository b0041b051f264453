// Renders the program's screens into PNG files for the README: `screenshots <folder>`.
// Runs on any Qt platform, offscreen included; no dialog or launch is real.

#include "batch/batchrunner.h"
#include "fakeconverter.h"
#include "fakedialogs.h"
#include "heicconverter.h"
#include "heicfixture.h"
#include "inprocessconverter.h"
#include "loadingsplash.h"
#include "recordinglauncher.h"
#include "resultslist.h"
#include "splashscreen.h"
#include "steppedconverter.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDropEvent>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <cstdio>
#include <functional>

using namespace std::chrono_literals;

namespace {

void save(QWidget *widget, const QDir &folder, const QString &name) {
    const QString path = folder.filePath(name);
    if (!widget->grab().save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

/// Handles events until `done` holds, for at most ten seconds.
void waitUntil(const std::function<bool()> &done) {
    const QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

/// `window` with `menu` open over it, as on screen.
void saveWithMenu(QWidget *window, QMenu *menu, const QDir &folder, const QString &name) {
    QPixmap shot = window->grab();
    QPainter painter(&shot);
    painter.drawPixmap(menu->pos() - window->mapToGlobal(QPoint(0, 0)), menu->grab());
    painter.end();
    const QString path = folder.filePath(name);
    if (!shot.save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshots <folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));

    SplashScreen splash;
    QTimer::singleShot(300, [&] { save(splash.window(), out, u"splash.png"_qs); });
    splash.show(400);

    FakeDialogs dialogs;
    RecordingLauncher launcher;
    InProcessConverter converter;
    HEICConverter window(true, dialogs, launcher, converter, 0ms);
    LoadingSplash loading(&window, {});
    loading.show();
    save(&loading, out, u"loading-splash.png"_qs);
    loading.close();
    save(&window, out, u"main-window.png"_qs);

    // A folder of photos dragged over the idle window.
    QMimeData dragged;
    dragged.setUrls({QUrl::fromLocalFile(u"/home/user/Pictures/Holiday 2026"_qs)});
    QDragEnterEvent enter(window.centralWidget()->geometry().center(), Qt::CopyAction, &dragged,
                          Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.windowHandle(), &enter);
    save(&window, out, u"drop-hover.png"_qs);
    QDragLeaveEvent leave;
    QApplication::sendEvent(window.windowHandle(), &leave);

    // A finished batch over a folder of phone photos, one of them already converted once.
    QTemporaryDir temp;
    const QDir photos(temp.filePath(u"Pictures/Holiday 2026"_qs));
    photos.mkpath(u"."_qs);
    QStringList chosen;
    for (int n = 4101; n <= 4106; ++n) {
        const QString path = photos.filePath(u"IMG_%1.HEIC"_qs.arg(n));
        writeHeic(path, HeicFixture{QSize(64, 48)});
        chosen.append(path);
    }
    QImage(8, 8, QImage::Format_RGB32).save(photos.filePath(u"IMG_4103.jpg"_qs));
    dialogs.fileChoices.append(chosen);
    window.findChild<QPushButton *>(u"files_btn"_qs)->click();
    waitUntil([&] { return !window.findChild<BatchRunner *>()->isRunning(); });
    save(&window, out, u"batch-finished.png"_qs);
    window.close();

    // The same batch in progress, its third photo converting, with the File menu open.
    FakeConverter fake;
    SteppedConverter stepped(fake);
    HEICConverter busy(true, dialogs, launcher, stepped, 0ms);
    stepped.allow(2);
    dialogs.fileChoices.append(chosen);
    busy.findChild<QPushButton *>(u"files_btn"_qs)->click();
    const auto *list = busy.findChild<ResultsList *>(u"file_listbox"_qs);
    waitUntil([&] { return list->item(2)->text().startsWith(u"🔄"_qs); });
    QAction *file = busy.menuBar()->actions().at(0);
    busy.menuBar()->setActiveAction(file);
    waitUntil([&] { return file->menu()->isVisible(); });
    saveWithMenu(&busy, file->menu(), out, u"batch-menu-open.png"_qs);
    file->menu()->close();
    stepped.open();
    return 0;
}
