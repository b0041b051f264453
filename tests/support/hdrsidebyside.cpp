// hdr-side-by-side: a picture of what Ultra HDR JPEGs keep, for the docs. One row per JPEG: its
// primary (the SDR JPEG a viewer without HDR shows, the very JPEG of Keep HDR off) beside
// renderings of its HDR light (the primary with its gain map applied by the format's formula) at a
// few exposures, each stop twice the light, clipped at white. The rows keep the JPEGs' Display P3
// colours and profile.

#include "ultrahdrfile.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <array>
#include <cstdio>

namespace {

constexpr int tileWidth = 240;
constexpr int labelHeight = 22;
constexpr int gap = 6;
constexpr std::array exposures{-1, 0, 1, 2}; // stops

// `light` shown at `stops`, scaled to `size`, coded with sRGB's curve (Display P3's too).
QImage rendered(const Light &light, int stops, QSize size) {
    QImage full(light.size, QImage::Format_RGB888);
    const float scale = std::exp2(float(stops));
    std::array<uchar, 4097> coded{};
    for (size_t i = 0; i < coded.size(); ++i) {
        const double linear = double(i) / (coded.size() - 1);
        const double value =
            linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
        coded[i] = uchar(std::lround(value * 255));
    }
    for (int y = 0; y < light.size.height(); ++y) {
        uchar *row = full.scanLine(y);
        const float *from = light.rgb.data() + qsizetype(y) * light.size.width() * 3;
        for (int i = 0; i < light.size.width() * 3; ++i) {
            const float value = std::clamp(from[i] * scale, 0.0f, 1.0f);
            row[i] = coded[size_t(value * float(coded.size() - 1) + 0.5f)];
        }
    }
    return full.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QString labelOf(int stops) {
    return stops == 0 ? u"HDR, as shot"_qs
                      : u"HDR, %1%2 stop%3"_qs.arg(stops > 0 ? u"+"_qs : u"−"_qs)
                            .arg(std::abs(stops))
                            .arg(std::abs(stops) == 1 ? QString() : u"s"_qs);
}

} // namespace

int main(int argc, char *argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3) {
        std::fprintf(stderr, "Usage: hdr-side-by-side OUT.jpg ULTRAHDR.jpg...\n");
        return 2;
    }
    struct Row {
        QString name;
        QImage sdr;
        std::vector<QImage> hdr;
    };
    std::vector<Row> rows;
    for (const QString &path : arguments.mid(2)) {
        QFile input(path);
        const std::optional<UltraHdrFile> file =
            input.open(QIODevice::ReadOnly) ? readUltraHdr(input.readAll()) : std::nullopt;
        if (!file) {
            std::fprintf(stderr, "hdr-side-by-side: %s is no Ultra HDR JPEG\n", qPrintable(path));
            return 1;
        }
        const Light light = hdrLightOf(*file);
        const QSize tile(tileWidth, tileWidth * light.size.height() / light.size.width());
        std::vector<QImage> hdr;
        for (const int stops : exposures)
            hdr.push_back(rendered(light, stops, tile));
        rows.push_back({QFileInfo(path).fileName(),
                        QImage::fromData(file->primary)
                            .convertToFormat(QImage::Format_RGB888)
                            .scaled(tile, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                        std::move(hdr)});
    }
    const int columns = 1 + int(exposures.size());
    int height = 0;
    for (const Row &row : rows)
        height += labelHeight + row.sdr.height() + gap;
    QImage sheet(columns * (tileWidth + gap) - gap, height - gap, QImage::Format_RGB888);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    int top = 0;
    for (const auto &[name, sdr, hdr] : rows) {
        for (int column = 0; column < columns; ++column) {
            const QRect label(column * (tileWidth + gap), top, tileWidth, labelHeight);
            painter.drawText(label, Qt::AlignCenter,
                             column == 0 ? name + u": SDR"_qs
                                         : labelOf(exposures[size_t(column - 1)]));
            painter.drawImage(label.bottomLeft() + QPoint(0, 1),
                              column == 0 ? sdr : hdr[size_t(column - 1)]);
        }
        top += labelHeight + sdr.height() + gap;
    }
    painter.end();
    sheet.setColorSpace(QColorSpace::DisplayP3);
    if (!sheet.save(arguments[1], "JPEG", 85)) {
        std::fprintf(stderr, "hdr-side-by-side: cannot write %s\n", qPrintable(arguments[1]));
        return 1;
    }
    return 0;
}
