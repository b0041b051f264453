#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Where the program looks for its optional side files (splash logo, fallback icon).

/// The running executable's folder; empty when it can't be determined (no application object).
QString executableFolder();

/// The folder holding the program's own files for an executable in `exeFolder`: Contents/Resources
/// inside a macOS app bundle, else the executable's folder itself. Empty for an empty `exeFolder`.
QString resourceFolderFor(const QString &exeFolder);

/// resourceFolderFor() the running executable.
QString resourceFolder();

/// Where to look for the side file `fileName`, in order: the executable's folder, the resource
/// folder, then the bare name (relative to the working folder). An entry is empty when its folder
/// can't be determined.
QStringList sideFileCandidates(QStringView fileName, const QString &exeFolder,
                               const QString &resourceFolder);

/// sideFileCandidates() for the running executable.
QStringList defaultSideFileCandidates(QStringView fileName);
