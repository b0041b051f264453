#pragma once

#include <QString>

// The program's name and legal lines, shown by the title bar, the splashes and the About box.
inline const QString APP_NAME = u"Veltria HEIC Converter"_qs;
inline const QString APP_VERSION = u"1.0.0"_qs;
inline const QString APP_YEAR = u"2026"_qs;
inline const QString APP_COPYRIGHT = u"© "_qs + APP_YEAR + u" Veltria Software. All rights reserved."_qs;
