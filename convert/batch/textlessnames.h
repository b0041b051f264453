#pragma once

#include <QFileInfoList>
#include <QString>

/// The files in `folder` that QDir leaves out because their names are not text in the file
/// system's encoding (Qt's names are Unicode), named as far as their names are text: a photo of
/// them can't be opened. Hidden ones are left out as QDir leaves them out. One implementation per
/// kind of system: Windows' names are UTF-16, which Qt takes whole.
QFileInfoList filesNamedInNoText(const QString &folder);
