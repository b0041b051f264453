#include "isolation/helpermessage.h"

#include <QList>
#include <QStringDecoder>

#include <array>

namespace {

// The fields of each kind of message, in this order.
struct Grammar {
    HelperMessage::Kind kind;
    QByteArrayView word;
    bool number;
    bool switches;
    bool text;

    int fieldCount() const { return 1 + int(number) + int(switches) + int(text); }
};

constexpr std::array grammar{
    Grammar{HelperMessage::Kind::Convert, "convert", true, true, true},
    Grammar{HelperMessage::Kind::Started, "started", false, false, false},
    Grammar{HelperMessage::Kind::Pixels, "pixels", true, false, false},
    Grammar{HelperMessage::Kind::Written, "written", false, false, true},
    Grammar{HelperMessage::Kind::Failed, "failed", false, false, true},
};

// The bit of each option in a Convert request's switches.
constexpr qint64 removeLocationSwitch = 1;
constexpr qint64 keepHdrSwitch = 2;
constexpr qint64 knownSwitches = removeLocationSwitch | keepHdrSwitch;

const Grammar &grammarOf(HelperMessage::Kind kind) {
    for (const Grammar &entry : grammar) {
        if (entry.kind == kind)
            return entry;
    }
    Q_UNREACHABLE();
}

bool isUnreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A field exactly as toPercentEncoding() writes it; fromPercentEncoding() would let anything
// else through as it is.
std::optional<QByteArray> decodedText(QByteArrayView field) {
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '%') {
            if (i + 2 >= field.size() || !isHexDigit(field[i + 1]) || !isHexDigit(field[i + 2]))
                return std::nullopt;
            i += 2;
        } else if (!isUnreserved(field[i])) {
            return std::nullopt;
        }
    }
    return QByteArray::fromPercentEncoding(field.toByteArray());
}

std::optional<qint64> decodedNumber(QByteArrayView field) {
    // Digits only: toLongLong() would also take a sign, blanks and other bases.
    if (field.isEmpty() || field.size() > 18)
        return std::nullopt;
    for (const char c : field) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    return field.toLongLong();
}

bool isReadable(char32_t codePoint) {
    switch (QChar::category(codePoint)) {
    case QChar::Other_Control:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return codePoint != QChar::ReplacementCharacter;
    }
}

} // namespace

QByteArray HelperMessage::line() const {
    const Grammar &form = grammarOf(kind);
    QByteArray line = form.word.toByteArray();
    if (form.number)
        line += ' ' + QByteArray::number(number);
    if (form.switches)
        line += ' ' + QByteArray::number(switches);
    if (form.text)
        line += ' ' + text.toPercentEncoding();
    return line + '\n';
}

std::optional<HelperMessage> HelperMessage::parse(QByteArrayView line) {
    if (line.endsWith('\n'))
        line.chop(1);
    const QList<QByteArray> fields = line.toByteArray().split(' ');
    for (const Grammar &form : grammar) {
        if (fields[0] != form.word || fields.size() != form.fieldCount())
            continue;
        HelperMessage message{form.kind, 0, {}};
        int next = 1;
        for (qint64 *number : {form.number ? &message.number : nullptr,
                               form.switches ? &message.switches : nullptr}) {
            if (!number)
                continue;
            const std::optional<qint64> decoded = decodedNumber(fields[next++]);
            if (!decoded)
                return std::nullopt;
            *number = *decoded;
        }
        if (form.text) {
            std::optional<QByteArray> text = decodedText(fields.last());
            if (!text)
                return std::nullopt;
            message.text = std::move(*text);
        }
        return message;
    }
    return std::nullopt;
}

HelperMessage HelperMessage::convertRequest(const QString &path, const ConversionOptions &options) {
    return {Kind::Convert, options.quality, path.toUtf8(),
            (options.removeLocation ? removeLocationSwitch : 0) |
                (options.keepHdr ? keepHdrSwitch : 0)};
}

std::optional<ConversionOptions> requestedOptions(const HelperMessage &request) {
    if (request.kind != HelperMessage::Kind::Convert || !isQuality(request.number) ||
        (request.switches & ~knownSwitches) != 0) {
        return std::nullopt;
    }
    return ConversionOptions{int(request.number), (request.switches & removeLocationSwitch) != 0,
                             (request.switches & keepHdrSwitch) != 0};
}

std::optional<QString> readableText(QByteArrayView utf8) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(utf8);
    if (decoder.hasError())
        return std::nullopt;
    for (const char32_t codePoint : text.toUcs4()) {
        if (!isReadable(codePoint))
            return std::nullopt;
    }
    return text;
}
