// Renders the program's screens into PNG files for the README: `screenshots <folder>`.
// Runs on any Qt platform, offscreen included; no dialog or launch is real.

#include "fakedialogs.h"
#include "heicconverter.h"
#include "heicfixture.h"
#include "loadingsplash.h"
#include "recordinglauncher.h"
#include "splashscreen.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace std::chrono_literals;

namespace {

void save(QWidget *widget, const QDir &folder, const QString &name) {
    const QString path = folder.filePath(name);
    if (!widget->grab().save(path))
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
    HEICConverter window(true, dialogs, launcher, 0ms);
    LoadingSplash loading(&window, {});
    loading.show();
    save(&loading, out, u"loading-splash.png"_qs);
    loading.close();
    save(&window, out, u"main-window.png"_qs);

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
    QCoreApplication::processEvents();
    save(&window, out, u"batch-finished.png"_qs);
    return 0;
}
