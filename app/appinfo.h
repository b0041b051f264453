#pragma once

#include <QStringView>

// The program's name, version and legal line, as every window shows them.

inline constexpr QStringView APP_NAME = u"Veltria HEIC Converter";
inline constexpr QStringView APP_VERSION = u"1.0.0";
inline constexpr QStringView APP_YEAR = u"2026";
inline constexpr QStringView APP_COPYRIGHT = u"© 2026 Veltria Software. All rights reserved.";
