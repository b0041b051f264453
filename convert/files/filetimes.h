#pragma once

class QFileDevice;
class QString;

/// Gives the open file `to` (a JPEG before it is named) the modification and access times the file
/// at `from` has now, and its birth (creation) time where the system lets a program set one: on
/// Windows and macOS, not on Linux. Returns whether the modification and access times were set;
/// never throws.
bool copyFileTimes(const QString &from, QFileDevice &to);
