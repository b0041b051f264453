#include "isolation/helperprocessconverter.h"

#include "core/conversionerror.h"
#include "core/imagesizelimit.h"
#include "files/outputnaming.h"
#include "isolation/helpermessage.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <exception>

using namespace std::chrono_literals;

namespace {

// How often a wait for the helper looks up from it.
constexpr auto waitSlice = 50ms;
// How long a helper whose input has closed may take to end by itself before it is killed.
constexpr auto endingTime = 2000ms;

QString stoppedText() {
    return u"The decoder stopped unexpectedly while reading this photo."_qs;
}

QString cancelledText() {
    return u"The conversion was stopped."_qs;
}

// How many of its photo's free JPEG names a helper may answer with: it takes the first, and a
// later one only when other programs take the ones before while the photo converts.
constexpr qsizetype answerableNames = 4;

// The names the JPEG of the photo at `inputPath` may take now, as absolute paths.
QStringList answerableJpegs(const QString &inputPath) {
    QStringList paths = freeOutputPaths(inputPath, answerableNames);
    for (QString &path : paths)
        path = QFileInfo(path).absoluteFilePath();
    return paths;
}

// The JPEG a Written answer names, when it is a file the helper may have written: one of
// `answerable`, the photo's JPEG names that no file had when the photo was handed over, and a
// regular file, not a link, which could lead anywhere.
std::optional<QString> writtenJpeg(const HelperMessage &answer, const QStringList &answerable) {
    const QString path = QString::fromUtf8(answer.text);
    const QFileInfo jpeg(path);
    if (path.toUtf8() != answer.text || !answerable.contains(jpeg.absoluteFilePath()) ||
        jpeg.isSymLink() || !jpeg.isFile()) {
        return std::nullopt;
    }
    return path;
}

} // namespace

std::chrono::milliseconds HelperTimeLimits::conversionLimit(qint64 pixels) const {
    const qint64 counted = pixels > 0 ? qMin(pixels, maxImagePixels) : maxImagePixels;
    return toConvert + perMegapixel * counted / pixelsPerMegapixel;
}

HelperProcessConverter::HelperProcessConverter(QString program, QStringList arguments,
                                               HelperTimeLimits limits)
    : program(std::move(program))
    , arguments(std::move(arguments))
    , limits(limits)
    , helperThread(std::make_unique<QThread>())
    , helperThreadContext(new QObject) {
    helperThreadContext->moveToThread(helperThread.get());
    QObject::connect(helperThread.get(), &QThread::finished, helperThreadContext,
                     &QObject::deleteLater);
    helperThread->start();
    QMetaObject::invokeMethod(helperThreadContext, [this] { startNextHelper(); });
}

HelperProcessConverter::~HelperProcessConverter() {
    onHelperThread([this] { endHelper(); });
    helperThread->quit();
    helperThread->wait();
}

QString HelperProcessConverter::helperBesideProgram() {
    return QStandardPaths::findExecutable(u"veltria-convert-helper"_qs,
                                          {QCoreApplication::applicationDirPath()});
}

void HelperProcessConverter::beginBatch() {
    cancelled = false;
    if (!QFileInfo(program).isExecutable()) {
        throw ConversionError(
            u"The program's converter (veltria-convert-helper) is missing beside it. "
            u"Install the program again."_qs);
    }
}

QString HelperProcessConverter::convert(const QString &inputPath,
                                        const ConversionOptions &options) {
    QString jpeg;
    onHelperThread([&] { jpeg = convertThere(inputPath, options); });
    return jpeg;
}

void HelperProcessConverter::endBatch() noexcept {
    // Without waiting: the next batch's photos queue behind. A cancelled batch is most often
    // the program closing.
    QMetaObject::invokeMethod(helperThreadContext, [this] {
        endHelper();
        if (!cancelled)
            startNextHelper();
    });
}

void HelperProcessConverter::cancel() noexcept {
    cancelled = true;
}

// Runs `step` on the helper thread and waits for it to end; what it throws is thrown here.
template <typename Step> void HelperProcessConverter::onHelperThread(Step &&step) {
    std::exception_ptr thrown;
    QMetaObject::invokeMethod(
        helperThreadContext,
        [&] {
            try {
                step();
            } catch (...) {
                thrown = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (thrown)
        std::rethrow_exception(thrown);
}

QString HelperProcessConverter::convertThere(const QString &inputPath,
                                             const ConversionOptions &options) {
    if (cancelled)
        throw ConversionError(cancelledText());
    const PhotoFolders folders = photoFolders(inputPath);
    const QStringList answerable = answerableJpegs(inputPath);
    const QByteArray request = HelperMessage::convertRequest(inputPath, options).line();
    // A helper that ended before it took the photo, between photos say, had nothing to do with
    // it; the photo goes to a new one. One that keeps ending so is broken.
    for (int attempt = 1;; ++attempt) {
        if (!helperServes(folders)) {
            endHelper();
            startHelper();
        }
        helperFolders = folders;
        helper->write(request);
        const std::optional<HelperMessage> taken = receive(limits.toTake);
        if (taken && taken->kind == HelperMessage::Kind::Started)
            break;
        if (taken || helperKilled || attempt == 2)
            failStopped();
    }
    const std::optional<HelperMessage> size = receive(limits.toReadSize);
    if (!size || size->kind != HelperMessage::Kind::Pixels)
        failStopped();
    const std::optional<HelperMessage> answer = receive(limits.conversionLimit(size->number));
    if (answer && answer->kind == HelperMessage::Kind::Failed) {
        // libheif may hand over a message from memory it has freed already.
        throw ConversionError(readableText(answer->text)
                                  .value_or(u"The photo could not be converted, and the decoder "
                                            u"gave no readable reason."_qs));
    }
    if (answer && answer->kind == HelperMessage::Kind::Written) {
        if (const std::optional<QString> jpeg = writtenJpeg(*answer, answerable))
            return QDir::toNativeSeparators(*jpeg);
    }
    failStopped();
}

QString helperTunables(const QString &inherited) {
    const QString hugePages = u"glibc.malloc.hugetlb"_qs;
    QStringList tunables = inherited.split(u':', Qt::SkipEmptyParts);
    const bool chosen = std::any_of(tunables.begin(), tunables.end(), [&](const QString &tunable) {
        return tunable.section(u'=', 0, 0) == hugePages;
    });
    if (!chosen)
        tunables.append(hugePages + u"=1"_qs);
    return tunables.join(u':');
}

void HelperProcessConverter::startHelper() {
    helper = std::make_unique<QProcess>();
    helperFolders.reset();
    helperKilled = false;
    // The helper's own diagnostics (a sanitizer's report, say) go where the program's go.
    helper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"GLIBC_TUNABLES"_qs,
                       helperTunables(environment.value(u"GLIBC_TUNABLES"_qs)));
    helper->setProcessEnvironment(environment);
    helper->start(program, arguments);
    if (!helper->waitForStarted(int(limits.toTake.count()))) {
        const QString reason = helper->errorString();
        helper.reset();
        throw ConversionError(u"Cannot start the program's converter %1: %2"_qs.arg(
            QDir::toNativeSeparators(program), reason));
    }
}

// A helper that can't start now gets another chance with the next photo, which says why it
// can't.
void HelperProcessConverter::startNextHelper() noexcept {
    try {
        startHelper();
    } catch (const ConversionError &) {
    }
}

// The helper ends by itself once its input does; one that doesn't is killed.
void HelperProcessConverter::endHelper() noexcept {
    if (!helper)
        return;
    if (helper->state() != QProcess::NotRunning) {
        helper->closeWriteChannel();
        if (!helper->waitForFinished(int(endingTime.count())))
            killHelper();
    }
    helper.reset();
}

void HelperProcessConverter::killHelper() noexcept {
    helperKilled = true;
    helper->kill();
    helper->waitForFinished();
}

bool HelperProcessConverter::helperServes(const PhotoFolders &folders) const {
    return helper && helper->state() == QProcess::Running &&
           (!helperFolders || *helperFolders == folders);
}

// The helper's next message; nothing when it ended, took longer than `limit` or sent something
// else than a message, which ends it. Throws ConversionError when the batch is cancelled.
std::optional<HelperMessage> HelperProcessConverter::receive(std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    while (!helper->canReadLine()) {
        if (cancelled) {
            killHelper();
            throw ConversionError(cancelledText());
        }
        if (helper->state() == QProcess::NotRunning)
            return std::nullopt;
        if (deadline.hasExpired() || helper->bytesAvailable() >= HelperMessage::maxLineLength) {
            killHelper();
            return std::nullopt;
        }
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline.remainingTimeAsDuration());
        helper->waitForReadyRead(int(qMin(waitSlice, remaining).count()));
    }
    std::optional<HelperMessage> message = HelperMessage::parse(helper->readLine());
    if (!message)
        killHelper();
    return message;
}

void HelperProcessConverter::failStopped() {
    if (helper && helper->state() != QProcess::NotRunning)
        killHelper();
    throw ConversionError(stoppedText());
}
