#pragma once

#include <QFont>
#include <QRgb>
#include <QSize>

#include <chrono>

// The look and timing of the splash screens and the window icon, readable in one place.

// The program's palette.
inline constexpr QRgb GOLD = 0xB28E30;
inline constexpr QRgb GOLD_LIGHT = 0xD4AF37;
inline constexpr QRgb GOLD_DARK = 0x8B7024;

inline constexpr QRgb SPLASH_BG = 0xEFFCF2;
inline constexpr QRgb VERSION_GREY = 0x666666;
inline constexpr QRgb LOADING_GREY = 0x888888;
inline constexpr QRgb SMALL_VERSION_GREY = 0x999999;

/// Every text of the program is set in Arial.
inline QFont arialFont(int pointSize, bool bold = false) {
    return QFont(u"Arial"_qs, pointSize, bold ? QFont::Bold : QFont::Normal);
}

// First splash.
inline constexpr QSize FIRST_SPLASH_SIZE{500, 400};
inline constexpr int FIRST_SPLASH_PADDING = 20;
inline constexpr int FIRST_SPLASH_BAR_LENGTH = 300;
inline constexpr int FIRST_SPLASH_DEFAULT_MS = 2000;

// Second splash.
inline constexpr QSize LOADING_SPLASH_SIZE{400, 320};
inline constexpr int LOADING_SPLASH_BORDER = 3;
inline constexpr qreal LOADING_SPLASH_OPACITY = 0.8;
inline constexpr std::chrono::milliseconds LOADING_SPLASH_PAUSE{1500};
// Longest wait for the window system to put the splash on screen before the pause.
inline constexpr std::chrono::milliseconds LOADING_SPLASH_EXPOSE_TIMEOUT{500};
inline constexpr QSize LOGO_BOX{350, 220};
inline constexpr QStringView LOGO_FILE_NAME = u"veltria_software_logo.jpg";

// Window icon.
inline constexpr int ICON_SIZES[] = {16, 32, 48, 64};
inline constexpr QStringView ICON_FALLBACK_FILE_NAME = u"veltria_icon.ico";
