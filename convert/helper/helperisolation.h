#pragma once

#include "core/addresssanitizer.h"

#include <QStringList>

// What the conversion helper does to itself before it takes a photo, so that a decoder that
// misbehaves on a hostile file can harm nothing but that photo. One implementation per kind of
// system.

/// Sets the standard streams up for the protocol: binary, and standard output kept for it alone.
/// Returns a file descriptor on the original standard output; standard output itself then goes
/// to standard error, so that a library that prints cannot break a message.
int takeProtocolOutput();

/// The machine's physical memory in bytes, or 0 when it can't be told.
qint64 physicalMemory();

/// Caps the memory this process may take at `bytes` (its address space on POSIX systems, a job
/// object on Windows), so that an allocation past it fails in here rather than the machine
/// running short, and lets a crash end the process at once, without a crash dialog. Returns
/// false when the system refused.
bool limitProcess(qint64 bytes);

/// Lowers this process's scheduling priority below the program's, so that the window answers at
/// once while the helper decodes on every core.
void lowerPriority();

/// From now on, lets this process read files only beneath `readable` and `writable`, and create,
/// write and remove files only beneath `writable`, where the system offers that (Landlock on
/// Linux); it then may not connect anywhere either. Returns false where it doesn't.
bool confineToFolders(const QStringList &readable, const QString &writable);
