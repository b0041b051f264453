// A stand-in for veltria-convert-helper that misbehaves on purpose, as the photo's file name
// asks:
//   crash...    takes the photo, then crashes
//   hang...     takes the photo and declares its size, then never answers
//   garbage...  takes the photo, then answers with bytes that are no message
//   flood...    takes the photo, then writes an endless line
//   liar...     writes its JPEG into another folder (below the photo's) and names that
//   symlink...  writes its JPEG into another folder, links to it from the photo's folder under
//               the JPEG's name and names the link
//   stale...    writes nothing and names the JPEG's name beside the photo, taken before
//   early...    ends as soon as it has read the request, before taking the photo
//   exit...     converts the photo, then ends
//   fail-<hex>  fails with the UTF-8 bytes given in hexadecimal as its message
//   slow-<ms>-<pixels>  declares <pixels>, then takes <ms> milliseconds to convert
//   tunables... fails with the GLIBC_TUNABLES it was started with as its message
// Any other photo "converts": its JPEG is a small file named after it. Each fake helper adds a
// line to helpers-used.txt in the folder of the first photo it gets.

#include "isolation/helpermessage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

namespace {

void send(const QByteArray &bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void send(HelperMessage::Kind kind, qint64 number = 0, const QByteArray &text = {}) {
    send(HelperMessage{kind, number, text}.line());
}

[[noreturn]] void hang() {
    for (;;)
        QThread::sleep(1000);
}

// Writes a JPEG named after `input` into `folder`; returns its path.
QString writeJpeg(const QString &input, QDir folder) {
    folder.mkpath(u"."_qs);
    const QString jpeg = folder.filePath(QFileInfo(input).completeBaseName() + u".jpg"_qs);
    QFile file(jpeg);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write("fake JPEG") < 0)
        std::abort();
    return jpeg;
}

void answer(const QString &input) {
    const QString name = QFileInfo(input).completeBaseName();
    const QStringList parts = name.split(u'-');
    if (name.startsWith(u"early"))
        std::exit(0);
    send(HelperMessage::Kind::Started);
    if (name.startsWith(u"crash"))
        std::abort();
    if (name.startsWith(u"garbage"))
        return send("\x01\x7f not a message \xff\n");
    if (name.startsWith(u"flood")) {
        for (;;)
            send(QByteArray(64 * 1024, 'x'));
    }
    send(HelperMessage::Kind::Pixels, name.startsWith(u"slow") ? parts[2].toLongLong() : 1000);
    if (name.startsWith(u"hang"))
        hang();
    const QDir folder = QFileInfo(input).dir();
    if (name.startsWith(u"liar")) {
        const QString elsewhere = writeJpeg(input, folder.filePath(u"other"_qs));
        return send(HelperMessage::Kind::Written, 0, elsewhere.toUtf8());
    }
    const QString beside = folder.filePath(name + u".jpg"_qs);
    if (name.startsWith(u"symlink")) {
        if (!QFile::link(writeJpeg(input, folder.filePath(u"other"_qs)), beside))
            std::abort();
        return send(HelperMessage::Kind::Written, 0, beside.toUtf8());
    }
    if (name.startsWith(u"stale"))
        return send(HelperMessage::Kind::Written, 0, beside.toUtf8());
    if (name.startsWith(u"fail"))
        return send(HelperMessage::Kind::Failed, 0, QByteArray::fromHex(parts[1].toLatin1()));
    if (name.startsWith(u"tunables"))
        return send(HelperMessage::Kind::Failed, 0, qgetenv("GLIBC_TUNABLES"));
    if (name.startsWith(u"slow"))
        QThread::msleep(parts[1].toULong());
    send(HelperMessage::Kind::Written, 0, writeJpeg(input, folder).toUtf8());
    if (name.startsWith(u"exit"))
        std::exit(0);
}

void countHelper(const QString &firstPhoto) {
    QFile helpers(QFileInfo(firstPhoto).dir().filePath(u"helpers-used.txt"_qs));
    if (!helpers.open(QIODevice::Append) || helpers.write("one more\n") < 0)
        std::abort();
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
#ifdef Q_OS_WIN
    // As the real helper: text mode would end every answer with "\r\n".
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::vector<char> line(HelperMessage::maxLineLength);
    for (bool first = true; std::fgets(line.data(), int(line.size()), stdin); first = false) {
        const std::optional<HelperMessage> request = HelperMessage::parse(line.data());
        if (!request)
            return 2;
        const QString photo = QString::fromUtf8(request->text);
        if (first)
            countHelper(photo);
        answer(photo);
    }
    return 0;
}
