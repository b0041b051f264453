#include "loadingsplash.h"

#include "appinfo.h"
#include "lanczos.h"
#include "resourcepaths.h"
#include "widgetparts.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

QStringList defaultLogoCandidates() {
    return defaultSideFileCandidates(LOGO_FILE_NAME);
}

QImage loadSplashLogo(const QStringList &candidates) {
    for (const QString &path : candidates) {
        if (!QFileInfo::exists(path))
            continue;
        const QImage logo(path);
        const QImage fitted = scaledLanczos(logo, fitWithin(logo.size(), LOGO_BOX));
        if (!fitted.isNull())
            return fitted;
    }
    return {};
}

LoadingSplash::LoadingSplash(QWidget *owner, const QStringList &logoCandidates)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setFixedSize(LOADING_SPLASH_SIZE);
    setWindowOpacity(LOADING_SPLASH_OPACITY);
    fillBackground(this, gold);
    centreOnScreen(this);

    auto *border = new QVBoxLayout(this);
    border->setContentsMargins(LOADING_SPLASH_BORDER, LOADING_SPLASH_BORDER, LOADING_SPLASH_BORDER,
                               LOADING_SPLASH_BORDER);
    auto *inner = new QFrame;
    fillBackground(inner, SPLASH_BG);
    border->addWidget(inner);
    QVBoxLayout *layout = column(inner);

    if (const QImage logo = loadSplashLogo(logoCandidates); !logo.isNull()) {
        auto *picture = new QLabel;
        picture->setPixmap(QPixmap::fromImage(logo));
        stack(layout, picture, 15, 5, Qt::AlignHCenter);
    } else {
        addLabel(layout, u"Veltria"_qs, arialFont(32, true), gold, 40);
        addLabel(layout, u"S O F T W A R E"_qs, arialFont(10), gold_dark);
    }
    addLabel(layout, u"HEIC to JPG Converter"_qs, arialFont(12), gold_dark, 5);
    addLabel(layout, u"Loading..."_qs, arialFont(10), LOADING_GREY, 10);
    layout->addStretch();
    // Docked at the bottom and laid out last: when a tall logo leaves too little room, this line
    // gives up its height first.
    addLabel(layout, u"v%1"_qs.arg(APP_VERSION), arialFont(9), SMALL_VERSION_GREY, 8, 8)
        ->setMinimumHeight(1);
}

namespace {

/// Handles pending events until `window` is on screen and painted. A window manager may map a
/// new window only after a round trip, so one pass over the pending events can come too early.
void drawNow(QWidget &window) {
    const QDeadlineTimer deadline(LOADING_SPLASH_EXPOSE_TIMEOUT);
    QCoreApplication::processEvents();
    while (!window.windowHandle()->isExposed() && !deadline.hasExpired()) {
        QThread::msleep(5);
        QCoreApplication::processEvents();
    }
}

} // namespace

void showLoadingSplash(QWidget *owner, std::chrono::milliseconds pause,
                       const QStringList &logoCandidates) {
    LoadingSplash splash(owner, logoCandidates);
    splash.show();
    splash.raise();
    splash.activateWindow();
    drawNow(splash);
    QThread::msleep(static_cast<unsigned long>(pause.count()));
}
