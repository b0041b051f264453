#include "splashscreen.h"

#include "appinfo.h"
#include "widgetparts.h"

#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Styles that draw progress bars with the system's own theme engine (Windows, macOS).
constexpr QStringView NATIVE_STYLES[] = {u"windowsvista", u"windows11", u"macos"};

/// The indeterminate bar in the platform's own look: native styles keep the system's animated
/// bar; the others show a gold block running along a splash-coloured trough.
QProgressBar *createBusyBar() {
    auto *bar = new QProgressBar;
    bar->setObjectName(u"busy_bar"_qs);
    bar->setRange(0, 0); // indeterminate: the style animates it by itself
    bar->setTextVisible(false);
    bar->setFixedWidth(FIRST_SPLASH_BAR_LENGTH);
    if (std::ranges::find(NATIVE_STYLES, bar->style()->name()) == std::end(NATIVE_STYLES))
        bar->setStyleSheet(u"QProgressBar { background: %1; border: 1px solid %2; }"
                           u" QProgressBar::chunk { background: %2; }"_qs.arg(
                               QColor(SPLASH_BG).name(), QColor(gold).name()));
    return bar;
}

} // namespace

SplashScreen::SplashScreen()
    : _window(std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint)) {
    _window->setFixedSize(FIRST_SPLASH_SIZE);
    fillBackground(_window.get(), SPLASH_BG);
    centreOnScreen(_window.get());

    auto *outer = new QVBoxLayout(_window.get());
    outer->setContentsMargins(FIRST_SPLASH_PADDING, FIRST_SPLASH_PADDING, FIRST_SPLASH_PADDING,
                              FIRST_SPLASH_PADDING);
    auto *content = new QFrame;
    outer->addWidget(content);
    QVBoxLayout *layout = column(content);

    _create_text_logo(layout, SPLASH_BG);
    addLabel(layout, u"HEIC to JPG Converter"_qs, arialFont(16, true), gold, 10, 5);
    addLabel(layout, u"Version %1"_qs.arg(APP_VERSION), arialFont(10), VERSION_GREY);
    addLabel(layout, u"Loading..."_qs, arialFont(10), LOADING_GREY, 20, 10)
        ->setObjectName(u"loading_label"_qs);
    stack(layout, createBusyBar(), 5, 5, Qt::AlignHCenter);
    layout->addStretch();
    addLabel(layout, APP_COPYRIGHT.toString(), arialFont(8), LOADING_GREY);
}

SplashScreen::~SplashScreen() = default;

void SplashScreen::_create_text_logo(QBoxLayout *parent, const QColor &background) {
    auto *logo = new QFrame;
    fillBackground(logo, background);
    QVBoxLayout *layout = column(logo);
    addLabel(layout, u"veltria"_qs, arialFont(28, true), gold);
    addLabel(layout, u"S O F T W A R E"_qs, arialFont(12), gold);
    stack(parent, logo, 20, 20);
}

void SplashScreen::show(int duration_ms, std::function<void()> callback) {
    _window->show();
    QEventLoop loop;
    QTimer::singleShot(duration_ms, &loop, &QEventLoop::quit);
    loop.exec();
    // Destroying the window also stops its progress bar.
    _window.reset();
    if (callback)
        callback();
}
