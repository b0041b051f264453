#pragma once

#include "appstyle.h"

#include <QColor>

#include <functional>
#include <memory>

class QBoxLayout;
class QWidget;

/// The first splash: a borderless window with the text logo, the product line, the version and
/// a moving progress bar, shown by main() before the main window exists.
class SplashScreen {
public:
    /// Builds the splash window, not yet shown.
    SplashScreen();
    ~SplashScreen();

    /// Shows the splash for `duration_ms` in a local event loop, then destroys its window and
    /// runs `callback`, after that loop has ended. Call it once.
    void show(int duration_ms = FIRST_SPLASH_DEFAULT_MS, std::function<void()> callback = {});

    /// The splash's window; null once show() has destroyed it.
    QWidget *window() const { return _window.get(); }

private:
    static void _create_text_logo(QBoxLayout *parent, const QColor &background);

    std::unique_ptr<QWidget> _window;
};
