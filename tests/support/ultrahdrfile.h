#pragma once

#include "colour/gainmap.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QSize>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

// Ultra HDR JPEGs read back as a reader of the format does: the MPF index finds the gain map
// JPEG, its XMP and ISO 21496-1 segments give its metadata, and the HDR light is the primary's
// times the gain map's gains.

/// Pixels as libjpeg takes and gives them: interleaved, 1 or 3 components.
struct Pixels {
    QSize size;
    int components = 3;
    std::vector<uchar> bytes;
};

/// `jpeg` decoded by libjpeg-turbo as it comes.
Pixels jpegPixels(QByteArrayView jpeg);

/// A JPEG's segments before its scan, each with where its payload starts in `jpeg`.
struct PlacedSegment {
    quint8 marker;
    qsizetype payloadAt;
    QByteArray payload;
};

std::vector<PlacedSegment> segmentsOf(QByteArrayView jpeg);

/// The first segment with `marker` whose payload starts with `signature`.
std::optional<PlacedSegment> segmentStarting(QByteArrayView jpeg, quint8 marker,
                                             QByteArrayView signature);

/// The scan and what follows it: the picture itself, without the segments before.
QByteArrayView scanOf(QByteArrayView jpeg);

/// An ISO 21496-1 payload read as Chromium's Skia reads it: fractions of their own denominators.
struct IsoMetadata {
    quint16 minimumVersion;
    quint16 writerVersion;
    quint8 flags;
    GainMapMetadata metadata;
};

std::optional<IsoMetadata> readIso(const QByteArray &payload);

/// The attributes of the XMP's rdf:Description elements, by qualified name.
QMap<QString, QString> xmpAttributes(const QByteArray &payload);

/// The gain map metadata of hdrgm XMP attributes.
GainMapMetadata metadataOfXmp(const QMap<QString, QString> &attributes);

struct MpfEntry {
    quint32 attribute;
    quint32 size;
    quint32 offset;
};

/// The two picture entries of an MPF payload, found through its index IFD in either byte order.
std::optional<std::array<MpfEntry, 2>> readMpf(const QByteArray &payload);

/// An Ultra HDR file taken apart as a reader does: the MPF index finds the gain map JPEG.
struct UltraHdrFile {
    QByteArray primary;
    QByteArray gainMap;
    qsizetype directoryLength = -1; ///< the primary XMP's Item:Length for the gain map
    bool primaryHasIsoVersion = false;
    std::optional<IsoMetadata> iso;
    GainMapMetadata xmp;
};

/// `file` taken apart; nothing when it isn't an Ultra HDR JPEG with both metadata blocks.
std::optional<UltraHdrFile> readUltraHdr(const QByteArray &file);

/// The sample of a gain map at a picture's pixel, interpolated between the samples' centres.
class Upsampled {
public:
    Upsampled(const Pixels &map, QSize picture)
        : m_map(map)
        , m_scaleX(double(map.size.width()) / picture.width())
        , m_scaleY(double(map.size.height()) / picture.height()) {}

    double at(int x, int y) const {
        const double mapX = (x + 0.5) * m_scaleX - 0.5, mapY = (y + 0.5) * m_scaleY - 0.5;
        const int left = int(std::floor(mapX)), top = int(std::floor(mapY));
        const double across = mapX - left, down = mapY - top;
        return (sample(left, top) * (1 - across) + sample(left + 1, top) * across) * (1 - down) +
               (sample(left, top + 1) * (1 - across) + sample(left + 1, top + 1) * across) * down;
    }

private:
    double sample(int x, int y) const {
        x = std::clamp(x, 0, m_map.size.width() - 1);
        y = std::clamp(y, 0, m_map.size.height() - 1);
        return m_map.bytes[size_t(y) * size_t(m_map.size.width()) + size_t(x)];
    }

    const Pixels &m_map;
    double m_scaleX, m_scaleY;
};

/// sRGB's curve (Display P3's too) taken off a coded value (0..1).
double srgbToLinear(double coded);

/// The HDR light that Ultra HDR's reader shows for the SDR light `sdr` (linear, 1 is SDR white)
/// under the gain map's `sample`, on a display with headroom for the whole gain.
double appliedGain(const GainMapMetadata &metadata, double sdr, double sample);

/// Relative errors counted in steps of 0.1%, up to 100%: a photo has too many pixels to keep.
class ErrorCounts {
public:
    void add(double error) {
        ++m_counts[std::min(size_t(error * steps), m_counts.size() - 1)];
        ++m_total;
    }
    qint64 total() const { return m_total; }
    double percentile(double share) const {
        qint64 seen = 0;
        for (size_t i = 0; i < m_counts.size(); ++i) {
            seen += m_counts[i];
            if (seen >= qint64(std::ceil(share * double(m_total))))
                return double(i + 1) / steps;
        }
        return 1;
    }

private:
    static constexpr int steps = 1000;
    std::array<qint64, steps + 1> m_counts{};
    qint64 m_total = 0;
};

/// A picture's linear light, interleaved RGB, 1 being SDR white.
struct Light {
    QSize size;
    std::vector<float> rgb;

    /// The luminance of pixel `index` with the weights `luma`.
    float luminance(size_t index, const std::array<float, 3> &luma) const {
        const float *pixel = rgb.data() + 3 * index;
        return luma[0] * pixel[0] + luma[1] * pixel[1] + luma[2] * pixel[2];
    }
};

/// The light of an 8-bit RGB JPEG coded with sRGB's curve (or Display P3's, the same).
Light sdrLightOf(QByteArrayView jpeg);

/// The light `file` shows on a screen with headroom for all of its gain, as the format's
/// published formula says: each channel of the primary's light times the gain of the gain map's
/// sample there (appliedGain() under the gain map's XMP metadata), the map interpolated between
/// its samples' centres.
Light hdrLightOf(const UltraHdrFile &file);

/// Luminance weights of Display P3's primaries, the colours of iPhone photos and of wide HDR
/// photos' JPEGs.
inline constexpr std::array<float, 3> displayP3Luma{0.2290f, 0.6917f, 0.0793f};

/// The relative errors of the luminance of `light` against that of `reference` (of one size),
/// counted in the pixels where the reference is brighter than SDR white.
ErrorCounts highlightErrors(const Light &light, const Light &reference,
                            const std::array<float, 3> &luma = displayP3Luma);
