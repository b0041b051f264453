// Writes the program's icon into an icon theme folder at the given sizes, resampled as the
// window icon is, so the launcher and the window show the same pixels.
// Usage: themeicons <icon.png> <theme-folder> <icon-name> <size>...
// Each size N becomes <theme-folder>/NxN/apps/<icon-name>.png.

#include "lanczos.h"

#include <QDir>
#include <QImage>
#include <QImageReader>

#include <cstdio>

namespace {

int fail(const QString &message) {
    std::fprintf(stderr, "themeicons: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: themeicons <icon.png> <theme-folder> <icon-name> <size>...\n");
        return 2;
    }
    const QString sourcePath = QString::fromLocal8Bit(argv[1]);
    const QString themeFolder = QString::fromLocal8Bit(argv[2]);
    const QString iconName = QString::fromLocal8Bit(argv[3]);

    QImageReader reader(sourcePath);
    const QImage icon = reader.read();
    if (icon.isNull())
        return fail(u"%1: %2"_qs.arg(sourcePath, reader.errorString()));

    for (int i = 4; i < argc; ++i) {
        bool isNumber = false;
        const int side = QByteArray(argv[i]).toInt(&isNumber);
        if (!isNumber || side <= 0)
            return fail(u"not an icon size: %1"_qs.arg(QString::fromLocal8Bit(argv[i])));
        const QString folder = u"%1/%2x%2/apps"_qs.arg(themeFolder).arg(side);
        if (!QDir().mkpath(folder))
            return fail(u"cannot create %1"_qs.arg(folder));
        const QString path = u"%1/%2.png"_qs.arg(folder, iconName);
        const QImage sized = scaledLanczos(icon, QSize(side, side));
        if (sized.isNull())
            return fail(u"the icon could not be resized to %1x%1 pixels"_qs.arg(side));
        if (!sized.save(path, "png"))
            return fail(u"cannot write %1"_qs.arg(path));
    }
    return 0;
}
