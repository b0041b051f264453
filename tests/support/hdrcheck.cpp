// hdr-check: how closely an Ultra HDR JPEG shows the HDR light of the photo it was converted
// from. The photo's light: for PQ and HLG photos their decoded samples in linear light (HLG
// rendered for a 1000 cd/m² display), for photos with Apple's gain map their SDR picture with
// that gain map applied as Apple documents it. The JPEG's light: its primary with its gain map
// applied by the format's published formula. Prints the relative errors of the luminance in the
// pixels brighter than SDR white, and the gain map's size.

#include "hdrphotolight.h"
#include "ultrahdrfile.h"

#include "core/heifpointers.h"
#include "heif/applegainmap.h"
#include "heif/heifdecoder.h"
#include "heif/heifdecoding.h"
#include "heif/photogainmap.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The light of a photo with Apple's gain map: its SDR picture, as the program decodes it, times
// Apple's gain, the map interpolated between its samples' centres.
Light appleLight(const QByteArray &content, HeifPhoto &photo) {
    const HeifImageHandlePtr map = appleGainMapOf(photo.primary.get());
    const DecodedImage sdr = decodeHeif(content, HeifPixels::Rgb);
    const std::optional<double> headroom = appleHeadroom(sdr.exif);
    if (!map || !headroom)
        return {};
    const HeifImagePtr samples =
        photo.decoders.decode(map.get(), heif_colorspace_monochrome, heif_chroma_monochrome);
    int stride = 0;
    const uint8_t *plane = heif_image_get_plane_readonly(samples.get(), heif_channel_Y, &stride);
    Pixels gainMap{QSize(heif_image_get_width(samples.get(), heif_channel_Y),
                         heif_image_get_height(samples.get(), heif_channel_Y)),
                   1,
                   {}};
    for (int y = 0; y < gainMap.size.height(); ++y) {
        const uint8_t *row = plane + qsizetype(y) * stride;
        gainMap.bytes.insert(gainMap.bytes.end(), row, row + gainMap.size.width());
    }
    const RgbPixels &pixels = std::get<RgbPixels>(sdr.pixels);
    Light light{pixels.size(), {}};
    const Upsampled upsampled(gainMap, light.size);
    for (int y = 0; y < light.size.height(); ++y) {
        const uchar *row = pixels.constScanLine(y);
        for (int x = 0; x < light.size.width(); ++x) {
            const double gain = appleGain(upsampled.at(x, y), *headroom);
            for (int c = 0; c < 3; ++c)
                light.rgb.push_back(float(srgbToLinear(row[3 * x + c] / 255.0) * gain));
        }
    }
    return light;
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
    Light wanted = hdrPhotoLight(content);
    if (wanted.rgb.empty()) {
        HeifPhoto photo(content);
        wanted = appleLight(content, photo);
    }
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
