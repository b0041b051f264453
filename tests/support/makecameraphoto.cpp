// make-camera-photo: stores a picture as a camera stores its 10-bit HEIF photos (one image or a
// grid of tiles, chroma 4:2:0/4:2:2/4:4:4, an nclx matrix and range, a turn, an SDR or HDR curve),
// scaled to any size, through the tests' fixture builder: for the benchmark's large camera and HDR
// photos and the docs' side-by-side pictures. The source is a HEIC, or any picture Qt reads: a
// 16-bit PNG (heif-dec writes one for a 10-bit photo) keeps ten bits of precision. An Ultra HDR
// JPEG gives its HDR light, for PQ and HLG photos with highlights beyond SDR white.

#include "heicfixture.h"
#include "ultrahdrfile.h"

#include "colour/chromaticities.h"
#include "heif/heifdecoder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QTransform>

#include <libheif/heif.h>

#include <cstdio>

namespace {

QSize sizeOf(const QString &text) {
    const QStringList parts = text.split(u'x');
    return parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize();
}

// The HDR light of an Ultra HDR JPEG (in Display P3's primaries, as phones write them) as a
// picture of light in sRGB's primaries.
QImage lightPicture(const UltraHdrFile &file) {
    const Light light = hdrLightOf(file);
    const Matrix3 toSrgb = rgbToRgb(*chromaticitiesOf(heif_color_primaries_SMPTE_EG_432_1),
                                    *chromaticitiesOf(heif_color_primaries_ITU_R_BT_709_5));
    QImage picture(light.size, QImage::Format_RGBX32FPx4);
    for (int y = 0; y < light.size.height(); ++y) {
        auto *row = reinterpret_cast<float *>(picture.scanLine(y));
        const float *from = light.rgb.data() + qsizetype(y) * light.size.width() * 3;
        for (int x = 0; x < light.size.width(); ++x, from += 3) {
            for (size_t c = 0; c < 3; ++c) {
                row[4 * x + int(c)] =
                    float(toSrgb[c][0] * from[0] + toSrgb[c][1] * from[1] + toSrgb[c][2] * from[2]);
            }
            row[4 * x + 3] = 1;
        }
    }
    return picture;
}

QImage readPicture(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray content = file.readAll();
    if (const std::optional<UltraHdrFile> ultraHdr = readUltraHdr(content))
        return lightPicture(*ultraHdr);
    return isHeifContent(content) ? std::get<RgbPixels>(decodeHeif(content, HeifPixels::Rgb).pixels)
                                  : QImage::fromData(content);
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Stores SOURCE as a camera's 10-bit HEIF photo at OUT, scaled to SIZE (as displayed, "
        "WxH; the source's own size otherwise), with x265's fastest preset."_qs);
    parser.addHelpOption();
    const QCommandLineOption tile(u"tile"_qs, u"Store a grid of tiles of this size (WxH)."_qs,
                                  u"size"_qs);
    const QCommandLineOption chroma(u"chroma"_qs, u"420, 422 or 444."_qs, u"sampling"_qs,
                                    u"420"_qs);
    const QCommandLineOption matrix(u"matrix"_qs, u"nclx matrix coefficients: 1, 5, 6 or 9."_qs,
                                    u"code"_qs, u"6"_qs);
    const QCommandLineOption limited(u"limited"_qs, u"Limited-range samples."_qs);
    const QCommandLineOption rotation(u"rotation"_qs,
                                      u"Clockwise turn a viewer applies: 0, 90, 180, 270."_qs,
                                      u"degrees"_qs, u"0"_qs);
    const QCommandLineOption transfer(
        u"transfer"_qs,
        u"Store the colours as a camera does in BT.2020 with this curve: 1 (BT.709's, SDR), 16 "
        "(PQ) or 18 (HLG). Otherwise the samples are stored as they are, with sRGB's curve."_qs,
        u"code"_qs);
    const QCommandLineOption slices(u"slices"_qs, u"Slices each picture is cut into."_qs,
                                    u"count"_qs, u"1"_qs);
    parser.addOptions({tile, chroma, matrix, limited, rotation, transfer, slices});
    parser.addPositionalArgument(u"source"_qs, u"The picture."_qs);
    parser.addPositionalArgument(u"out"_qs, u"The HEIF file to create."_qs);
    parser.addPositionalArgument(u"size"_qs, u"WxH as displayed."_qs, u"[size]"_qs);
    parser.process(app);
    const QStringList arguments = parser.positionalArguments();
    if (arguments.size() < 2 || arguments.size() > 3)
        parser.showHelp(2);

    HeicFixture photo{.bitDepth = 10,
                      .rotation = parser.value(rotation).toInt(),
                      .nclxMatrix = parser.value(matrix).toInt(),
                      .fullRange = !parser.isSet(limited),
                      .chroma = parser.value(chroma).toInt(),
                      .tile = sizeOf(parser.value(tile)),
                      .slices = parser.value(slices).toInt(),
                      .preset = "ultrafast"};
    if (parser.isSet(transfer)) {
        photo.nclxColours = true;
        photo.nclxTransfer = parser.value(transfer).toInt();
    }
    if (photo.nclxColours ||
        photo.nclxMatrix == heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance) {
        photo.nclxPrimaries = heif_color_primaries_ITU_R_BT_2020_2_and_2100_0;
    }
    QImage picture = readPicture(arguments[0]);
    if (picture.isNull()) {
        std::fprintf(stderr, "make-camera-photo: cannot read %s\n", qPrintable(arguments[0]));
        return 1;
    }
    photo.size = arguments.size() == 3 ? sizeOf(arguments[2]) : picture.size();
    if (photo.size.isEmpty())
        parser.showHelp(2);
    const bool light = picture.format() == QImage::Format_RGBX32FPx4;
    if (light && !photo.nclxColours) {
        std::fprintf(stderr, "make-camera-photo: HDR light is stored with --transfer 16 or 18\n");
        return 2;
    }
    // The source's picture as it is stored, scaled to the size that turns into the displayed one.
    const bool sideways = photo.rotation == 90 || photo.rotation == 270;
    picture = picture.convertToFormat(light ? QImage::Format_RGBX32FPx4 : QImage::Format_RGBX64)
                  .scaled(sideways ? photo.size.transposed() : photo.size, Qt::IgnoreAspectRatio,
                          Qt::SmoothTransformation);
    photo.picture =
        photo.rotation == 0 ? picture : picture.transformed(QTransform().rotate(photo.rotation));
    picture = {};
    writeHeic(arguments[1], photo);
    return 0;
}
