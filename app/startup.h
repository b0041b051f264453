#pragma once

#include <QStringList>

#include <chrono>

class Dialogs;
class Launcher;
class PhotoConverter;

/// How long each splash stays; tests shorten them.
struct StartupTimes {
    int splash_ms = 2500;
    std::chrono::milliseconds loadingPause{1500};
};

/// The photos and folders named on a command line whose options Qt has taken out already
/// (QCoreApplication::arguments()): every argument after the program's name but the first "--".
/// The program has no options of its own, so anything else names a file, "-x" too.
QStringList pathArguments(const QStringList &arguments);

/// The program from start to end: the branded splash, then the main window (built behind the
/// loading splash), then the event loop until that window closes. A photo still converting then
/// is given up (PhotoConverter::cancel()), and the program ends once its batch has stopped.
/// The photos and folders at `openPaths`, and those the system asks to open meanwhile, are
/// converted as soon as the window shows. Returns the exit status.
int runProgram(bool libsAvailable, Dialogs &dialogs, Launcher &launcher, PhotoConverter &converter,
               const QStringList &openPaths = {}, const StartupTimes &times = {});
