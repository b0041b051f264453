#pragma once

#include "appstyle.h"

#include <QImage>
#include <QStringList>
#include <QWidget>

#include <chrono>

/// Where the second splash looks for its logo file, in order (see sideFileCandidates()).
QStringList defaultLogoCandidates();

/// The first candidate that exists and decodes, shrunk to fit LOGO_BOX; null when none does.
QImage loadSplashLogo(const QStringList &candidates);

/// The second splash: a gold-framed, translucent, always-on-top window with the logo image (or
/// a text logo when there is none), shown while the main window is being built.
class LoadingSplash : public QWidget {
    Q_OBJECT

public:
    /// Builds the splash as a top-level window of its own, owned by `owner`.
    explicit LoadingSplash(QWidget *owner,
                           const QStringList &logoCandidates = defaultLogoCandidates());
};

/// Shows a LoadingSplash, draws it once, blocks the thread for `pause` without handling
/// events, then destroys it.
void showLoadingSplash(QWidget *owner, std::chrono::milliseconds pause = LOADING_SPLASH_PAUSE,
                       const QStringList &logoCandidates = defaultLogoCandidates());
