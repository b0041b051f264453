#pragma once

#include "fileactions.h"
#include "launcher.h"

#include <QList>

/// Records every launch instead of starting anything.
class RecordingLauncher : public Launcher {
public:
    void runAndWait(const QString &program, const QStringList &arguments) override {
        launches.append({LaunchStep::Kind::RunAndWait, program, arguments});
    }
    void openWithDefaultApp(const QString &path) override {
        launches.append({LaunchStep::Kind::OpenWithDefaultApp, {}, {path}});
    }

    QList<LaunchStep> launches;
};
