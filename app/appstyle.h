#pragma once

#include "controlstyle.h"

#include <QColor>
#include <QRgb>
#include <QSize>

#include <chrono>

// The look and timing of the program's windows, readable in one place.

// The program's palette and font, shared with the controls.
using ControlStyle::arialFont;
using ControlStyle::bg_color;
using ControlStyle::gold;
using ControlStyle::gold_dark;
using ControlStyle::gold_light;
inline constexpr QRgb ERROR_RED = 0xe53e3e;

inline constexpr QRgb SPLASH_BG = 0xEFFCF2;
inline constexpr QRgb VERSION_GREY = 0x666666;
inline constexpr QRgb LOADING_GREY = 0x888888;
inline constexpr QRgb SMALL_VERSION_GREY = 0x999999;

// Main window.
inline constexpr QRgb HEADING_TEXT = 0x2d3748;
inline constexpr QColor BODY_TEXT = ControlStyle::listTextColor;
inline constexpr QRgb PANEL_BG = 0xedf2f7;
inline constexpr QRgb SCALE_TEXT = 0x999999;
inline constexpr QColor TROUGH = ControlStyle::trackColor;
inline constexpr QRgb SCROLL_HANDLE = 0xcbd5e0;
inline constexpr QRgb BUTTON_UNAVAILABLE = 0xa0aec0;
// The Select button keeps its gold while a batch runs; only its text dims.
inline constexpr QRgb BUTTON_BUSY_TEXT = 0xd8cfa8;
// Keyboard focus on the Select button: a cream ring inside its gold edge.
inline constexpr QRgb BUTTON_FOCUS_RING = 0xf5ebc8;
inline constexpr QSize IDLE_CONTENT_SIZE{580, 500};
inline constexpr QSize BATCH_CONTENT_SIZE{580, 650};
inline constexpr int STATUS_WRAP_WIDTH = 450;
inline constexpr int PROGRESS_LENGTH = 400;
inline constexpr int LIST_ROWS = 6;
inline constexpr std::chrono::milliseconds ALWAYS_ON_TOP_TIME{100};
// The gold frame round the content while photos are dragged over it.
inline constexpr int DROP_OUTLINE_WIDTH = 3;

/// A colour as style sheets spell it.
inline QString cssColour(const QColor &colour) {
    return colour.name();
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
