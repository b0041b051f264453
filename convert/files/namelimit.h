#pragma once

#include <QString>

// How long a file's name may be. Every name a conversion makes (a JPEG's, a hidden partial
// file's) is cut to fit its folder, so that a photo never fails for its own name's length.

/// The longest name a file may have in `folder`, as nameLength() counts: what its file system
/// says (pathconf()'s NAME_MAX on Unix-like systems), or 255 when it says nothing. One
/// implementation per kind of system.
qsizetype nameLimitIn(const QString &folder);

/// The length of `name` as file systems count it: bytes of the file system's encoding on
/// Unix-like systems, UTF-16 units on Windows.
qsizetype nameLength(const QString &name);

/// `stem` and then `ending`, the stem cut short at its end as far as the whole must be to take no
/// more than `limit`: whole characters at a time, a letter with its accents, an emoji with its
/// modifiers. Its first character always stays.
QString fitName(const QString &stem, const QString &ending, qsizetype limit);
