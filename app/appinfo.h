#pragma once

#include <QStringView>

// The program's name, version and legal line, as every window shows them.

inline constexpr QStringView APP_NAME = u"Veltria HEIC Converter";
inline constexpr QStringView APP_VERSION = u"1.0.0";
inline constexpr QStringView APP_YEAR = u"2026";
/// Where the program remembers the user's choices between runs (QSettings' organisation and
/// application: ~/.config/Veltria/HEIC Converter.conf on Linux, the registry's
/// HKEY_CURRENT_USER\Software\Veltria\HEIC Converter on Windows).
inline constexpr QStringView SETTINGS_ORGANIZATION = u"Veltria";
inline constexpr QStringView SETTINGS_APPLICATION = u"HEIC Converter";
inline constexpr QStringView APP_COPYRIGHT = u"© 2026 Veltria Software. All rights reserved.";
