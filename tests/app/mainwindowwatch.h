#pragma once

#include "heicconverter.h"

#include <QApplication>
#include <QTimer>

#include <functional>

/// The program's main window once runProgram() has built it, or null before.
inline HEICConverter *mainWindow() {
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *main = qobject_cast<HEICConverter *>(window))
            return main;
    }
    return nullptr;
}

/// Calls `shown` once, from the event loop, as soon as runProgram()'s main window is visible:
/// it is built behind the splashes, so a test can't reach it before runProgram() is called.
/// `watcher` polls for it and must live until then.
inline void whenMainWindowShows(QTimer &watcher, std::function<void(HEICConverter *)> shown) {
    QObject::connect(&watcher, &QTimer::timeout, &watcher, [&watcher, shown = std::move(shown)] {
        HEICConverter *window = mainWindow();
        if (!window || !window->isVisible())
            return;
        watcher.stop();
        shown(window);
    });
    watcher.start(10);
}
