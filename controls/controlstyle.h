#pragma once

#include <QColor>
#include <QFont>
#include <QFontInfo>
#include <QStringList>

// The look of the interactive controls in one place: the window's gold palette, the program's
// font, the list and folder-line sizes, and the quality slider's sizes.
namespace ControlStyle {

inline constexpr QColor bg_color{0xf7, 0xfa, 0xfc};       // "#f7fafc"
inline constexpr QColor gold{0xB2, 0x8E, 0x30};          // "#B28E30"
inline constexpr QColor gold_light{0xD4, 0xAF, 0x37};     // "#D4AF37"
inline constexpr QColor gold_dark{0x8B, 0x70, 0x24};      // "#8B7024"
inline constexpr QColor trackColor{0xe2, 0xe8, 0xf0};    // "#e2e8f0"
inline constexpr QColor listTextColor{0x4a, 0x55, 0x68}; // "#4a5568"

inline constexpr int listFontPointSize = 9;
inline constexpr int folderFontPointSize = 9;

// Colour-emoji fonts of Linux, Windows and macOS, for the marks that Arial lacks. Without them
// the system's own fallback may draw a mark as a one-colour outline (DejaVu Sans has "⚠").
inline const QStringList emojiFamilies{u"Noto Color Emoji"_qs, u"Segoe UI Emoji"_qs,
                                       u"Apple Color Emoji"_qs};

/// Every text of the program is set in Arial; marks it lacks come from a colour-emoji font.
inline QFont arialFont(int pointSize, bool bold = false) {
    // A list of families starts with the first one installed, passing over a name that is only
    // an alias (on Linux, Arial stands for Liberation Sans): name the face it stands for too.
    static const QString arialFace = QFontInfo(QFont(u"Arial"_qs)).family();
    QFont font(u"Arial"_qs, pointSize, bold ? QFont::Bold : QFont::Normal);
    font.setFamilies(QStringList{u"Arial"_qs, arialFace} + emojiFamilies);
    return font;
}

// The slider canvas and its parts, in pixels.
inline constexpr int sliderHeight = 24;
inline constexpr double trackHeight = 4;
inline constexpr double trackCornerRadius = trackHeight / 2;
inline constexpr double thumbRadius = 4;
inline constexpr double thumbOutlineWidth = 1;
// Free space between each side of the canvas and the track: room for the thumb and 2 pixels.
inline constexpr double sliderInset = thumbRadius + 2;
// A canvas narrower than this stays empty.
inline constexpr int sliderMinimumDrawnWidth = 10;

} // namespace ControlStyle
