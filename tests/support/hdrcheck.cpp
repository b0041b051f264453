// hdr-check: how closely an Ultra HDR JPEG shows the HDR light of the photo it was converted
// from (hdrPhotoLight()): the JPEG's primary with its gain map applied by the format's published
// formula. Prints the relative errors of the luminance in the pixels brighter than SDR white, and
// the gain map's size.

#include "hdrphotolight.h"
#include "ultrahdrfile.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "Usage: hdr-check PHOTO.heic ULTRAHDR.jpg\n");
        return 2;
    }
    const QByteArray content = readAll(arguments[1]);
    const std::optional<UltraHdrFile> file = readUltraHdr(readAll(arguments[2]));
    if (content.isEmpty() || !file) {
        std::fprintf(stderr, "hdr-check: no photo, or no Ultra HDR JPEG\n");
        return 1;
    }
    const Light wanted = hdrPhotoLight(content);
    const Light shown = hdrLightOf(*file);
    if (wanted.size != shown.size) {
        std::fprintf(stderr, "hdr-check: the photo's light can't be read, or is of another size\n");
        return 1;
    }
    const ErrorCounts errors = highlightErrors(shown, wanted);
    const Pixels map = jpegPixels(file->gainMap);
    std::printf("%dx%d  gain map %dx%d, %lld bytes, max %.3f stops  above SDR white %lld px "
                "(%.1f%%)  error median %.1f%%  p99 %.1f%%\n",
                shown.size.width(), shown.size.height(), map.size.width(), map.size.height(),
                qlonglong(file->gainMap.size()), file->xmp.hdrCapacityMaxLog2,
                qlonglong(errors.total()),
                100.0 * double(errors.total()) / double(shown.rgb.size() / 3),
                100 * errors.percentile(0.5), 100 * errors.percentile(0.99));
    return 0;
}
