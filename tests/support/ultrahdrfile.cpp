#include "ultrahdrfile.h"

#include "jpeg/ultrahdr.h"

#include <QXmlStreamReader>
#include <QtEndian>

#include <cstdio> // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

namespace {

double fraction(QByteArrayView bytes, qsizetype at, bool isSigned) {
    const quint32 numerator = qFromBigEndian<quint32>(bytes.data() + at);
    const quint32 denominator = qFromBigEndian<quint32>(bytes.data() + at + 4);
    return (isSigned ? double(qint32(numerator)) : double(numerator)) / denominator;
}

} // namespace

Pixels jpegPixels(QByteArrayView jpeg) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(jpeg.data()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    Pixels pixels{
        QSize(int(cinfo.output_width), int(cinfo.output_height)), cinfo.output_components, {}};
    const size_t stride = size_t(cinfo.output_width) * size_t(cinfo.output_components);
    pixels.bytes.resize(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels.bytes.data() + cinfo.output_scanline * stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return pixels;
}

std::vector<PlacedSegment> segmentsOf(QByteArrayView jpeg) {
    std::vector<PlacedSegment> segments;
    qsizetype pos = 2;
    while (pos + 4 <= jpeg.size() && quint8(jpeg[pos]) == 0xFF) {
        const auto marker = quint8(jpeg[pos + 1]);
        if (marker == 0xDA) // start of scan
            break;
        const qsizetype length = qFromBigEndian<quint16>(jpeg.data() + pos + 2);
        segments.push_back({marker, pos + 4, jpeg.sliced(pos + 4, length - 2).toByteArray()});
        pos += 2 + length;
    }
    return segments;
}

std::optional<PlacedSegment> segmentStarting(QByteArrayView jpeg, quint8 marker,
                                             QByteArrayView signature) {
    for (const PlacedSegment &segment : segmentsOf(jpeg)) {
        if (segment.marker == marker && segment.payload.startsWith(signature))
            return segment;
    }
    return {};
}

QByteArrayView scanOf(QByteArrayView jpeg) {
    const std::vector<PlacedSegment> segments = segmentsOf(jpeg);
    const PlacedSegment &last = segments.back();
    return jpeg.sliced(last.payloadAt + last.payload.size());
}

std::optional<IsoMetadata> readIso(const QByteArray &payload) {
    const QByteArrayView data = QByteArrayView(payload).sliced(isoGainMapSignature.size());
    constexpr qsizetype oneChannelSize = 5 + 2 * 8 + 5 * 8;
    if (data.size() != oneChannelSize)
        return {};
    IsoMetadata iso{qFromBigEndian<quint16>(data.data()),
                    qFromBigEndian<quint16>(data.data() + 2),
                    quint8(data[4]),
                    {}};
    GainMapMetadata &m = iso.metadata;
    m.hdrCapacityMinLog2 = fraction(data, 5, false);
    m.hdrCapacityMaxLog2 = fraction(data, 13, false);
    m.gainMapMinLog2 = fraction(data, 21, true);
    m.gainMapMaxLog2 = fraction(data, 29, true);
    m.gamma = fraction(data, 37, false);
    m.offsetSdr = fraction(data, 45, true);
    m.offsetHdr = fraction(data, 53, true);
    return iso;
}

QMap<QString, QString> xmpAttributes(const QByteArray &payload) {
    QXmlStreamReader xml(payload.sliced(xmpSignature.size()));
    QMap<QString, QString> attributes;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        for (const QXmlStreamAttribute &attribute : xml.attributes())
            attributes.insert(attribute.qualifiedName().toString(), attribute.value().toString());
    }
    return xml.hasError() ? QMap<QString, QString>() : attributes;
}

GainMapMetadata metadataOfXmp(const QMap<QString, QString> &attributes) {
    GainMapMetadata m;
    m.gainMapMinLog2 = attributes.value(u"hdrgm:GainMapMin"_qs).toDouble();
    m.gainMapMaxLog2 = attributes.value(u"hdrgm:GainMapMax"_qs).toDouble();
    m.gamma = attributes.value(u"hdrgm:Gamma"_qs).toDouble();
    m.offsetSdr = attributes.value(u"hdrgm:OffsetSDR"_qs).toDouble();
    m.offsetHdr = attributes.value(u"hdrgm:OffsetHDR"_qs).toDouble();
    m.hdrCapacityMinLog2 = attributes.value(u"hdrgm:HDRCapacityMin"_qs).toDouble();
    m.hdrCapacityMaxLog2 = attributes.value(u"hdrgm:HDRCapacityMax"_qs).toDouble();
    return m;
}

std::optional<std::array<MpfEntry, 2>> readMpf(const QByteArray &payload) {
    const QByteArrayView tiff = QByteArrayView(payload).sliced(mpfSignature.size());
    const bool big = tiff.startsWith("MM");
    const auto u16 = [&](qsizetype at) {
        return big ? qFromBigEndian<quint16>(tiff.data() + at)
                   : qFromLittleEndian<quint16>(tiff.data() + at);
    };
    const auto u32 = [&](qsizetype at) {
        return big ? qFromBigEndian<quint32>(tiff.data() + at)
                   : qFromLittleEndian<quint32>(tiff.data() + at);
    };
    const qsizetype ifd = u32(4);
    std::optional<std::array<MpfEntry, 2>> entries;
    for (qsizetype entry = ifd + 2; entry < ifd + 2 + 12 * u16(ifd); entry += 12) {
        if (u16(entry) == 0xB001 && u32(entry + 8) != 2)
            return {};
        if (u16(entry) == 0xB000 && tiff.sliced(entry + 8, 4) != "0100")
            return {};
        if (u16(entry) == 0xB002 && u32(entry + 4) == 32) {
            const qsizetype at = u32(entry + 8);
            entries = {MpfEntry{u32(at), u32(at + 4), u32(at + 8)},
                       MpfEntry{u32(at + 16), u32(at + 20), u32(at + 24)}};
        }
    }
    return entries;
}

std::optional<UltraHdrFile> readUltraHdr(const QByteArray &file) {
    const auto mpf = segmentStarting(file, 0xE2, mpfSignature);
    const auto entries = mpf ? readMpf(mpf->payload) : std::nullopt;
    if (!entries || (*entries)[0].offset != 0 || (*entries)[0].attribute != 0x030000)
        return {};
    UltraHdrFile parts;
    parts.primary = file.first((*entries)[0].size);
    const qsizetype gainMapAt = mpf->payloadAt + 4 + (*entries)[1].offset;
    parts.gainMap = file.sliced(gainMapAt, (*entries)[1].size);
    const auto directory = segmentStarting(parts.primary, 0xE1, xmpSignature);
    const QMap<QString, QString> listed =
        directory ? xmpAttributes(directory->payload) : QMap<QString, QString>();
    if (listed.value(u"hdrgm:Version"_qs) != u"1.0"_qs ||
        listed.value(u"Item:Semantic"_qs) != u"GainMap"_qs)
        return {};
    parts.directoryLength = listed.value(u"Item:Length"_qs).toLongLong();
    const auto version = segmentStarting(parts.primary, 0xE2, isoGainMapSignature);
    parts.primaryHasIsoVersion = version && version->payload == isoVersionPayload();
    const auto iso = segmentStarting(parts.gainMap, 0xE2, isoGainMapSignature);
    const auto xmp = segmentStarting(parts.gainMap, 0xE1, xmpSignature);
    if (!iso || !xmp)
        return {};
    parts.iso = readIso(iso->payload);
    parts.xmp = metadataOfXmp(xmpAttributes(xmp->payload));
    return parts;
}

double srgbToLinear(double coded) {
    return coded <= 0.04045 ? coded / 12.92 : std::pow((coded + 0.055) / 1.055, 2.4);
}

double appliedGain(const GainMapMetadata &metadata, double sdr, double sample) {
    return (sdr + metadata.offsetSdr) * std::exp2(gainLog2(metadata, sample)) - metadata.offsetHdr;
}

Light sdrLightOf(QByteArrayView jpeg) {
    const Pixels pixels = jpegPixels(jpeg);
    std::array<float, 256> linear{};
    for (size_t code = 0; code < linear.size(); ++code)
        linear[code] = float(srgbToLinear(double(code) / 255));
    Light light{pixels.size, std::vector<float>(pixels.bytes.size())};
    std::transform(pixels.bytes.begin(), pixels.bytes.end(), light.rgb.begin(),
                   [&](uchar code) { return linear[code]; });
    return light;
}

Light hdrLightOf(const UltraHdrFile &file) {
    Light light = sdrLightOf(file.primary);
    const Pixels map = jpegPixels(file.gainMap);
    const Upsampled samples(map, light.size);
    float *pixel = light.rgb.data();
    for (int y = 0; y < light.size.height(); ++y) {
        for (int x = 0; x < light.size.width(); ++x, pixel += 3) {
            const double sample = samples.at(x, y);
            for (int c = 0; c < 3; ++c)
                pixel[c] = float(appliedGain(file.xmp, pixel[c], sample));
        }
    }
    return light;
}

ErrorCounts highlightErrors(const Light &light, const Light &reference,
                            const std::array<float, 3> &luma) {
    ErrorCounts errors;
    const size_t pixels = reference.rgb.size() / 3;
    for (size_t i = 0; i < pixels; ++i) {
        const float wanted = reference.luminance(i, luma);
        if (wanted > 1)
            errors.add(std::abs(light.luminance(i, luma) - wanted) / wanted);
    }
    return errors;
}
