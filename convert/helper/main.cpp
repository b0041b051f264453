// veltria-convert-helper: converts photos for the program in a process of its own, so that a
// decoder that crashes, hangs or runs out of memory on a file costs that photo only. The program
// starts one ahead of a batch and hands it one photo at a time (see helpermessage.h); it serves
// the photos of one folder.
//
// Usage: veltria-convert-helper [--memory-limit MIB]

#include "formats/declaredsize.h"
#include "heif/libheifinit.h"
#include "helper/helperisolation.h"
#include "isolation/helpermessage.h"
#include "isolation/photofolders.h"
#include "photoconversion.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>

#include <cstdio>
#include <exception>
#include <vector>

namespace {

// The most memory to take, in bytes.
qint64 parseArguments(const QCoreApplication &app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Converts the photos the program asks for, one request a line on standard input, and "
        "answers on standard output. Once it has the first photo, it reads and writes only in "
        "that photo's folder, where the system allows that."_qs);
    parser.addHelpOption();
    const QCommandLineOption memoryLimit(
        u"memory-limit"_qs, u"The most memory to take, in MiB; half the machine's otherwise."_qs,
        u"MiB"_qs);
    parser.addOption(memoryLimit);
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        parser.showHelp(2);
    // Half the machine's memory leaves the rest of the system room; a gigabyte at least, which
    // a phone photo needs with its decoder's threads and libraries.
    const qint64 share = qMax(physicalMemory() / 2, qint64(1) << 30);
    const qint64 limit = parser.value(memoryLimit).toLongLong();
    if (parser.isSet(memoryLimit) && (limit <= 0 || limit > qint64(1) << 30))
        parser.showHelp(2);
    return parser.isSet(memoryLimit) ? limit << 20 : share;
}

// Qt loads its image format plugins the first time it guesses a format from a file's content;
// guessing once here loads them all while the whole file system can still be read.
void loadImagePlugins() {
    QBuffer noImage;
    noImage.setData("?");
    noImage.open(QIODevice::ReadOnly);
    QImageReader(&noImage).format();
}

HelperMessage convert(const QString &input, const ConversionOptions &options) {
    try {
        return {HelperMessage::Kind::Written, 0, convertPhoto(input, options).toUtf8()};
    } catch (const ConversionError &error) {
        return {HelperMessage::Kind::Failed, 0, error.message().toUtf8()};
    } catch (const std::exception &error) {
        // libheif's tile threads let std::system_error out when the system has no thread to
        // give.
        return {HelperMessage::Kind::Failed, 0, QString::fromLocal8Bit(error.what()).toUtf8()};
    }
}

// The photo's path in a request, or nothing when it names no file exactly: the system would cut
// a path short at a NUL, and read bytes that aren't UTF-8 as other characters. The program sends
// neither.
std::optional<QString> requestedPath(const QByteArray &utf8) {
    QString path = QString::fromUtf8(utf8);
    if (utf8.contains('\0') || path.toUtf8() != utf8)
        return std::nullopt;
    return path;
}

class Connection {
public:
    explicit Connection(int output) {
        out.open(output, QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

    struct Request {
        QString path;
        ConversionOptions options;
    };

    /// The next request, or nothing when the program has closed the pipe or sent anything else.
    std::optional<Request> nextRequest() {
        if (!std::fgets(line.data(), int(line.size()), stdin))
            return std::nullopt;
        const QByteArrayView text(line.data());
        // A line without its line break was cut short, by its length or by the pipe's end.
        if (!text.endsWith('\n'))
            return std::nullopt;
        const std::optional<HelperMessage> message = HelperMessage::parse(text);
        const std::optional<ConversionOptions> options =
            message ? requestedOptions(*message) : std::nullopt;
        const std::optional<QString> path = options ? requestedPath(message->text) : std::nullopt;
        if (!path) {
            qWarning("veltria-convert-helper: the program sent something that isn't a request.");
            return std::nullopt;
        }
        return Request{*path, *options};
    }

    void send(const HelperMessage &message) { out.write(message.line()); }

private:
    std::vector<char> line = std::vector<char>(HelperMessage::maxLineLength + 1);
    QFile out;
};

} // namespace

int main(int argc, char *argv[]) {
    const int protocolOutput = takeProtocolOutput();
    QCoreApplication app(argc, argv);
    Connection program(protocolOutput);
    const qint64 memoryLimit = parseArguments(app);

    // Everything the conversions load from outside the photos' folder is loaded before it
    // closes.
    initialiseLibheif();
    loadImagePlugins();
    lowerPriority();
    // Said on standard error, so that a helper running without its limits is not a silent one.
    if (!limitProcess(memoryLimit))
        qWarning("Converting without a memory limit: the system refused it.");

    bool confined = false;
    while (const std::optional<Connection::Request> request = program.nextRequest()) {
        const QString &input = request->path;
        // Before anything of the first photo is read. The program hands this helper no photo
        // from other folders.
        if (!confined) {
            const PhotoFolders folders = photoFolders(input);
            if (!confineToFolders(folders.alsoRead, folders.own))
                qWarning("Converting without folder confinement: the system offers none.");
            confined = true;
        }
        program.send({HelperMessage::Kind::Started, 0, {}});
        program.send({HelperMessage::Kind::Pixels, declaredPixelCount(input), {}});
        program.send(convert(input, request->options));
    }
    return 0;
}
