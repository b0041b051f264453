#include "iphonephoto.h"

#include <QDir>

QString corpusPath(const QString &relative) {
    const QString corpus = qEnvironmentVariable("VELTRIA_CORPUS");
    return corpus.isEmpty() ? QString() : QDir(corpus).filePath(relative);
}

OpenedHeif openHeif(const QString &path) {
    OpenedHeif file{HeifContextPtr(heif_context_alloc()), nullptr};
    heif_image_handle *primary = nullptr;
    if (heif_context_read_from_file(file.context.get(), qPrintable(path), nullptr).code ==
            heif_error_Ok &&
        heif_context_get_primary_image_handle(file.context.get(), &primary).code == heif_error_Ok) {
        file.primary.reset(primary);
    }
    return file;
}

QByteArray iphoneToneMapItem() {
    return QByteArray::fromHex("00"
                               "0000"
                               "0000"
                               "40"
                               "00000000000f4240"
                               "002a8725000f4240"
                               "ffffe32b000f4240"
                               "002a8725000f4240"
                               "000dafcd000f4240"
                               "0000000a000f4240"
                               "0000000a000f4240");
}
