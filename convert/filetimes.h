#pragma once

class QFileDevice;
class QString;

/// Gives the file at `to` the modification and access times the file at `from` has now, and its
/// birth (creation) time where the system lets a program set one: on Windows and macOS, not on
/// Linux. Returns whether the modification and access times were set; never throws.
bool copyFileTimes(const QString &from, const QString &to);

/// The same for `to` open, as a JPEG still being written is.
bool copyFileTimes(const QString &from, QFileDevice &to);
