#include "files/photofile.h"

#include "core/conversionerror.h"
#include "core/imagesizelimit.h"

#include <QDir>

PhotoFile::PhotoFile(const QString &path) {
    openRegularFile(m_file, path);
    const qint64 size = m_file.size();
    checkPhotoFileSize(size);
    if (size == 0)
        return;
    if (const uchar *mapped = m_file.map(0, size)) {
        m_content =
            QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), qsizetype(size));
        return;
    }
    // Some file systems (FUSE ones among them) map no files, and a file larger than the memory
    // left can't be mapped either: then it is read, which fails with std::bad_alloc in turn.
    m_content = m_file.readAll();
    if (m_file.error() != QFileDevice::NoError) {
        throw ConversionError(
            u"Cannot read %1: %2"_qs.arg(QDir::toNativeSeparators(path), m_file.errorString()));
    }
}
