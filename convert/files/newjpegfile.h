#pragma once

#include <QString>

#include <memory>

class QFile;

/// A JPEG on its way into its folder, which it enters whole or not at all: it is written into a
/// file without a JPEG name (an unnamed file, or a hidden partial file), and named only once it
/// is complete and on the disk, never in the place of another file. A crash or a power cut
/// leaves the whole JPEG or none. Destroyed unnamed, it removes what was written.
class NewJpegFile {
public:
    virtual ~NewJpegFile() = default;

    /// The file to write the JPEG into, open for writing.
    virtual QFile &file() = 0;

    /// Flushes the file to the disk, closes it and gives it the name `path`, in the folder it was
    /// made in, and flushes the folder. False, with the file still unnamed, when something has
    /// that name already. Throws ConversionError.
    virtual bool publish(const QString &path) = 0;

    /// Removes the unnamed file. Returns a sentence that says where it stays when it can't be
    /// removed, or nothing.
    virtual QString discard() = 0;
};

/// A new JPEG to be named `path`, written through `file` (a plain QFile, or a test's that fails on
/// purpose), which this opens: on Linux an unnamed file where the file system has them, a hidden
/// partial file otherwise. Throws ConversionError naming `path`. One implementation per kind of
/// system.
std::unique_ptr<NewJpegFile> createNewJpegFile(const QString &path, std::unique_ptr<QFile> file);

/// The same, always as a hidden partial file beside `path` (see partialFileName()), which on Linux
/// is the fallback for file systems without unnamed files.
std::unique_ptr<NewJpegFile> createHiddenJpegFile(const QString &path, std::unique_ptr<QFile> file);

/// The hidden partial file's name for a JPEG named `name`: ".IMG_1.jpg.partial-" and `suffix`,
/// the JPEG's name cut short (see fitName()) where the whole would be longer than `limit`, the
/// limit of the folder's names (see nameLimitIn()).
QString partialFileName(const QString &name, const QString &suffix, qsizetype limit);

/// partialFileName() with a suffix of six random letters and digits.
QString randomPartialFileName(const QString &name, qsizetype limit);

/// Throws the ConversionError of failing to create the JPEG to be named `path`, for `reason`.
[[noreturn]] void failToCreate(const QString &path, const QString &reason);

/// Throws the ConversionError of failing to write the JPEG to be named `path`, for `reason`.
[[noreturn]] void failToWrite(const QString &path, const QString &reason);

/// Removes from `folder` the partial files that a conversion stopped by a crash or a power cut
/// left there: hidden files named as partialFileName() makes them, last written long enough ago
/// that no conversion still writes them. Looks at each folder once in a run: a folder may hold
/// thousands of photos, and it may lie on a slow network share.
void removeStalePartialFiles(const QString &folder);
