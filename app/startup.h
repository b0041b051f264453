#pragma once

#include <chrono>

class Dialogs;
class Launcher;
class PhotoConverter;

/// How long each splash stays; tests shorten them.
struct StartupTimes {
    int splash_ms = 2500;
    std::chrono::milliseconds loadingPause{1500};
};

/// The program from start to end: the branded splash, then the main window (built behind the
/// loading splash), then the event loop until that window closes and its batch has stopped.
/// Returns the exit status.
int runProgram(bool libsAvailable, Dialogs &dialogs, Launcher &launcher, PhotoConverter &converter,
               const StartupTimes &times = {});
