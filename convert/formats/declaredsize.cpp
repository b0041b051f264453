#include "formats/declaredsize.h"

#include "heif/heifdecoder.h"
#include "heif/heifdecoding.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace {

qint64 declaredPixelCount(const QByteArray &content) {
    if (isHeifContent(content)) {
        const HeifPhoto photo(content);
        return qint64(heif_image_handle_get_width(photo.primary.get())) *
               heif_image_handle_get_height(photo.primary.get());
    }
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    const QSize size = QImageReader(&buffer).size();
    return size.isValid() ? qint64(size.width()) * size.height() : 0;
}

} // namespace

qint64 declaredPixelCount(const QString &path) {
    // Reading a pipe or a device would never end.
    if (!QFileInfo(path).isFile())
        return 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Mapped, only the parts of the file that hold its structure are read.
    uchar *mapped = file.map(0, file.size());
    if (!mapped)
        return 0;
    try {
        return declaredPixelCount(
            QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), file.size()));
    } catch (...) {
        return 0;
    }
}
