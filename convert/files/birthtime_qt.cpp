// Windows and Linux: Qt sets a file's creation time on Windows; Linux has no call that sets a
// birth time, and Qt's fails there.
#include "files/birthtime.h"

#include <QDateTime>
#include <QFileDevice>

bool setBirthTime(QFileDevice &file, const QDateTime &time) {
    return file.setFileTime(time, QFileDevice::FileBirthTime);
}
