#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

/// A photo file opened once for reading, with its content. Only a regular file is taken, as the
/// open file says: checked by name before it is opened, a pipe could take its place in between.
/// A file larger than a photo within the pixel limit can be is refused before it is read.
class PhotoFile {
public:
    /// Opens the file at `path`. Throws ConversionError.
    explicit PhotoFile(const QString &path);
    PhotoFile(const PhotoFile &) = delete;
    PhotoFile &operator=(const PhotoFile &) = delete;

    /// The whole content, valid while this object lives; so must be anything decoded from it.
    /// Mapped into memory where the file system allows it: only what a decoder looks at is read
    /// from the disk, and a file that turns out to be no photo is hardly read at all.
    const QByteArray &content() const { return m_content; }

private:
    QFile m_file;
    QByteArray m_content;
};

/// Opens `file` for reading on the regular file at `path`, without waiting for a pipe or a device
/// that something put there, and throws ConversionError if the open file is anything else or
/// can't be opened. One implementation per kind of system.
void openRegularFile(QFile &file, const QString &path);
