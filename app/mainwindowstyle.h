#pragma once

#include <QFont>
#include <QSize>
#include <QString>

// The main window's look in one place: palette, fonts, sizes and timings.
namespace MainWindowStyle {

inline const QString bg_color = u"#f7fafc"_qs;
inline const QString gold = u"#B28E30"_qs;
inline const QString gold_light = u"#D4AF37"_qs;
inline const QString gold_dark = u"#8B7024"_qs;
inline const QString errorRed = u"#e53e3e"_qs;
inline const QString disabledButton = u"#a0aec0"_qs;
inline const QString disabledButtonText = u"#d8cfa8"_qs;
inline const QString headingText = u"#2d3748"_qs;
inline const QString bodyText = u"#4a5568"_qs;
inline const QString panelBackground = u"#edf2f7"_qs;
inline const QString scaleText = u"#999"_qs;
inline const QString trough = u"#e2e8f0"_qs;

inline constexpr QSize idleContentSize{580, 500};
inline constexpr QSize batchContentSize{580, 650};
inline constexpr int statusWrapWidth = 450;
inline constexpr int progressLength = 400;
inline constexpr int listRows = 6;
inline constexpr int alwaysOnTopMs = 100;

/// Every text in this window is Arial at its own size.
inline QFont arial(int pointSize, bool bold = false)
{
    QFont font(u"Arial"_qs, pointSize);
    font.setBold(bold);
    return font;
}

} // namespace MainWindowStyle
