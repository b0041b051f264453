#pragma once

#include "core/conversionoptions.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

/// One message between the program and its conversion helper (veltria-convert-helper). The
/// program writes a Convert message for each photo to the helper's standard input; the helper
/// answers on its standard output with Started as soon as it has taken it, Pixels once it has
/// read the photo's declared size, then Written or Failed.
///
/// Each message is one line: a word, then its fields after single blanks. Text fields are UTF-8,
/// percent-encoded, so that any character (a line break, a blank) stays inside its field.
struct HelperMessage {
    enum class Kind {
        Convert, ///< number: the JPEG quality; switches: the options' bits; text: the photo's path
        Started, ///< the helper has taken the photo
        Pixels,  ///< number: the photo's declared pixel count, 0 when it could not be read
        Written, ///< text: the JPEG's path
        Failed,  ///< text: why the photo could not be converted
    };

    /// The longest line either side takes, its line break included: room for the longest path
    /// a system allows (32,767 UTF-16 units on Windows) with every character percent-encoded.
    static constexpr qsizetype maxLineLength = 1024 * 1024;

    Kind kind;
    qint64 number = 0;
    QByteArray text;     ///< UTF-8 as sent: a reader checks it with readableText()
    qint64 switches = 0; ///< of a Convert request: one bit for each option that is on

    /// The request to convert the photo at `path` with `options`.
    static HelperMessage convertRequest(const QString &path, const ConversionOptions &options);

    /// The message as a line, its line break included.
    QByteArray line() const;

    /// The message in `line` (with or without its line break), or nothing when it is not one.
    static std::optional<HelperMessage> parse(QByteArrayView line);
};

/// The options a Convert request asks for, or nothing when the program sends no such request: a
/// quality out of range, a switch it doesn't know.
std::optional<ConversionOptions> requestedOptions(const HelperMessage &request);

/// `utf8` as text to show, or nothing when it is not valid UTF-8 or holds anything that isn't
/// printable (control characters, a line break, unassigned code points, the replacement
/// character a decoder leaves for bytes that weren't text).
std::optional<QString> readableText(QByteArrayView utf8);
