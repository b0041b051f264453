// Opening a photo on Windows.
#include "files/photofile.h"

#include "core/conversionerror.h"

#include <QDir>
#include <QFileInfo>

#include <qt_windows.h>

#include <io.h>

void openRegularFile(QFile &file, const QString &path) {
    const QString cannotOpen = u"Cannot open "_qs + QDir::toNativeSeparators(path) + u": "_qs;
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Windows refuses to open a folder as a file, saying only "Access is denied".
        throw ConversionError(
            cannotOpen + (QFileInfo(path).isDir() ? u"it is a folder."_qs : file.errorString()));
    }
    // A name such as CON or COM1 (with any extension, before Windows 11) opens a device, whose
    // reads may wait or never end.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        file.close();
        throw ConversionError(cannotOpen + u"it is not a regular file."_qs);
    }
}
