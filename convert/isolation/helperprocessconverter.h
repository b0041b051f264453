#pragma once

#include "batch/photoconverter.h"
#include "isolation/photofolders.h"

#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

class QObject;
class QProcess;
class QThread;
struct HelperMessage;

/// How long the conversion helper may take for each step of a photo before it counts as hung.
struct HelperTimeLimits {
    /// From the request to the helper taking it, the helper's start included.
    std::chrono::milliseconds toTake{20'000};
    /// From taking it to reading the photo's declared size.
    std::chrono::milliseconds toReadSize{10'000};
    /// From the declared size to the JPEG: this, and perMegapixel for each million pixels the
    /// photo declares, or for the largest photo the program converts when it declares none.
    std::chrono::milliseconds toConvert{10'000};
    std::chrono::milliseconds perMegapixel{250};

    /// The limit for converting a photo that declares `pixels`.
    std::chrono::milliseconds conversionLimit(qint64 pixels) const;
};

/// The GLIBC_TUNABLES a helper runs with, from the program's own `inherited` ones: glibc's
/// allocator asks for transparent huge pages, unless they say otherwise. A photo's decoding
/// touches hundreds of megabytes of fresh memory; faulted in 4 KiB at a time, that took a third
/// of a 50 MP photo's conversion. Other C libraries ignore the variable.
QString helperTunables(const QString &inherited);

/// Converts each photo in a helper process (veltria-convert-helper), so that a decoder's crash,
/// hang or lack of memory costs that photo only: a helper that dies, answers nonsense (a JPEG it
/// can't have written among it) or takes too long is ended, the photo fails with "The decoder
/// stopped unexpectedly while reading this photo.", and a new helper takes the next photo. A
/// helper serves the photos of one folder, the only one it may read and write in where the system
/// allows that; a photo from another folder gets a new helper.
///
/// The helpers are started, used and ended on a thread of the converter's own, so that the next
/// helper can start ahead of time, whichever thread converts: one waits from the converter's
/// construction and after each batch, ready for the next.
class HelperProcessConverter : public PhotoConverter {
public:
    /// Converts through `program` started with `arguments`.
    explicit HelperProcessConverter(QString program, QStringList arguments = {},
                                    HelperTimeLimits limits = {});
    ~HelperProcessConverter() override;

    HelperProcessConverter(const HelperProcessConverter &) = delete;
    HelperProcessConverter &operator=(const HelperProcessConverter &) = delete;

    /// The helper installed beside the running program, or an empty path when there is none.
    static QString helperBesideProgram();

    /// Throws ConversionError when the helper is missing.
    void beginBatch() override;
    QString convert(const QString &inputPath, const ConversionOptions &options) override;
    void endBatch() noexcept override;
    /// Kills the helper within a fraction of a second.
    void cancel() noexcept override;

private:
    template <typename Step> void onHelperThread(Step &&step);

    // On the helper thread:
    QString convertThere(const QString &inputPath, const ConversionOptions &options);
    void startHelper();
    void startNextHelper() noexcept;
    void endHelper() noexcept;
    void killHelper() noexcept;
    bool helperServes(const PhotoFolders &folders) const;
    std::optional<HelperMessage> receive(std::chrono::milliseconds limit);
    [[noreturn]] void failStopped();

    const QString program;
    const QStringList arguments;
    const HelperTimeLimits limits;
    std::atomic<bool> cancelled = false;

    std::unique_ptr<QThread> helperThread;
    QObject *helperThreadContext; ///< lives on helperThread, which deletes it at its end
    // Used on helperThread only:
    std::unique_ptr<QProcess> helper;
    std::optional<PhotoFolders> helperFolders; ///< the folders of the photos the helper has had
    bool helperKilled = false; ///< the helper was ended by this, rather than by itself
};
