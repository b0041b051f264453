#include "windowicon.h"

#include "appstyle.h"
#include "lanczos.h"
#include "resourcepaths.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>
#include <QTextStream>

namespace {

/// An icon, or why there is none.
struct IconOutcome {
    QIcon icon;
    QString error;
};

IconOutcome embeddedIcon(QByteArrayView iconData) {
    const auto decoded = QByteArray::fromBase64Encoding(iconData.toByteArray(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {{}, u"the embedded icon data is not valid base64"_qs};
    QBuffer buffer;
    buffer.setData(*decoded);
    QImageReader reader(&buffer, "png");
    const QImage image = reader.read();
    if (image.isNull())
        return {{},
                u"the embedded icon is not a readable PNG image: %1"_qs.arg(reader.errorString())};
    QIcon icon;
    for (const int side : ICON_SIZES) {
        const QImage sized = scaledLanczos(image, QSize(side, side));
        if (sized.isNull())
            return {{}, u"the icon could not be resized to %1x%1 pixels"_qs.arg(side)};
        icon.addPixmap(QPixmap::fromImage(sized));
    }
    return {icon, {}};
}

/// The first existing candidate as an icon; the search ends there even when it can't be read.
IconOutcome fallbackIcon(const QStringList &candidates) {
    for (const QString &path : candidates) {
        if (path.isEmpty())
            return {{}, u"the program's folder could not be determined"_qs};
        if (!QFileInfo::exists(path))
            continue;
        QImageReader reader(path);
        if (reader.read().isNull())
            return {{}, u"%1: %2"_qs.arg(QDir::toNativeSeparators(path), reader.errorString())};
        return {QIcon(path), {}};
    }
    return {};
}

} // namespace

QStringList defaultIconFallbackCandidates() {
    return defaultSideFileCandidates(ICON_FALLBACK_FILE_NAME);
}

QIcon loadWindowIcon(QTextStream &diagnostics, QByteArrayView iconData,
                     const QStringList &fallbackCandidates) {
    const IconOutcome embedded = embeddedIcon(iconData);
    if (embedded.error.isEmpty())
        return embedded.icon;
    diagnostics << u"Icon error: "_qs << embedded.error << Qt::endl;

    const IconOutcome fallback = fallbackIcon(fallbackCandidates);
    if (!fallback.error.isEmpty())
        diagnostics << u"Icon fallback error: "_qs << fallback.error << Qt::endl;
    return fallback.icon;
}
