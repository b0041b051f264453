#include "jpeg/ultrahdr.h"

#include "heif/applegainmap.h"

#include "iphonephoto.h"
#include "ultrahdrfile.h"

#include <QBuffer>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTest>
#include <QXmlStreamReader>
#include <QtEndian>

#include <libheif/heif.h>

#include <jpeglib.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

Q_DECLARE_METATYPE(GainMapMetadata)

namespace {

struct Segment {
    quint8 marker;
    QByteArray payload;
};

// A baseline JPEG of `pixels` at `quality` with `segments` after libjpeg's JFIF segment, as the
// program's encoder writes its EXIF and ICC segments.
QByteArray encodeJpeg(const Pixels &pixels, int quality, const std::vector<Segment> &segments) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(pixels.size.width());
    cinfo.image_height = JDIMENSION(pixels.size.height());
    cinfo.input_components = pixels.components;
    cinfo.in_color_space = pixels.components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    for (const Segment &segment : segments) {
        jpeg_write_marker(&cinfo, segment.marker,
                          reinterpret_cast<const JOCTET *>(segment.payload.constData()),
                          unsigned(segment.payload.size()));
    }
    const qsizetype stride = qsizetype(pixels.size.width()) * pixels.components;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.bytes.data() + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray jpeg(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    return jpeg;
}

bool closeTo(const GainMapMetadata &a, const GainMapMetadata &b, double tolerance) {
    const std::array pairs{std::pair{a.gainMapMinLog2, b.gainMapMinLog2},
                           std::pair{a.gainMapMaxLog2, b.gainMapMaxLog2},
                           std::pair{a.gamma, b.gamma},
                           std::pair{a.offsetSdr, b.offsetSdr},
                           std::pair{a.offsetHdr, b.offsetHdr},
                           std::pair{a.hdrCapacityMinLog2, b.hdrCapacityMinLog2},
                           std::pair{a.hdrCapacityMaxLog2, b.hdrCapacityMaxLog2}};
    return std::all_of(pairs.begin(), pairs.end(),
                       [&](auto pair) { return std::abs(pair.first - pair.second) <= tolerance; });
}

uchar srgbCode(double linear) {
    const double coded =
        linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return uchar(std::lround(std::clamp(coded, 0.0, 1.0) * 255));
}

// A global tone curve like the program's: light kept up to 0.75, the rest rolled off to reach
// SDR white at `peak`.
double rolledOff(double light, double peak) {
    constexpr double knee = 0.75;
    if (light <= knee)
        return light;
    const double t = std::min((light - knee) / (peak - knee), 1.0);
    return knee + (1 - knee) * t * (2 - t);
}

GainMapMetadata metadataOf(double min, double max, double gamma, double offsetSdr, double offsetHdr,
                           double capacityMin, double capacityMax) {
    return {min, max, gamma, offsetSdr, offsetHdr, capacityMin, capacityMax};
}

// The gain map of the tests' files: at Ultra HDR readers' usual quality.
constexpr int gainMapQuality = 85;
constexpr int primaryQuality = 95;

// An Ultra HDR file made as the program makes one: the primary with its placeholders written
// into `device` after `before`, then completed.
struct Written {
    QByteArray primaryAlone; ///< the same picture as a plain JPEG
    QByteArray file;
    QString failure;
};

Written writeUltraHdr(QIODevice &device, const QByteArray &before, const Pixels &picture,
                      const Pixels &gainMap, const GainMapMetadata &metadata,
                      const QByteArray &exif = {}, const QByteArray &icc = {}) {
    std::vector<Segment> plain;
    if (!exif.isEmpty())
        plain.push_back({JPEG_APP0 + 1, exif});
    std::vector<Segment> segments = plain;
    segments.push_back({JPEG_APP0 + 1, primaryXmpPayload(0)});
    if (!icc.isEmpty()) {
        // As libjpeg's jpeg_write_icc_profile() does for a profile of one segment.
        const QByteArray iccSegment = QByteArray("ICC_PROFILE\0\x01\x01", 14) + icc;
        plain.push_back({JPEG_APP0 + 2, iccSegment});
        segments.push_back({JPEG_APP0 + 2, iccSegment});
    }
    segments.push_back({JPEG_APP0 + 2, isoVersionPayload()});
    segments.push_back({JPEG_APP0 + 2, mpfPayload(0, 0, 0)});
    const QByteArray primary = encodeJpeg(picture, primaryQuality, segments);
    const qint64 start = before.size();
    UltraHdrPrimaryLayout layout{start,
                                 start + segmentStarting(primary, 0xE1, xmpSignature)->payloadAt,
                                 start + segmentStarting(primary, 0xE2, mpfSignature)->payloadAt};
    device.write(before + primary);
    Written written{encodeJpeg(picture, primaryQuality, plain), {}, {}};
    written.failure =
        completeUltraHdr(device, layout, encodeJpeg(gainMap, gainMapQuality, {}), metadata);
    return written;
}

// A small picture and a gain map of a quarter of its size, with something in every part.
Pixels testPicture(QSize size, int components) {
    Pixels pixels{size, components, {}};
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width() * components; ++x)
            pixels.bytes.push_back(uchar((x * 5 + y * 3) % 256));
    }
    return pixels;
}

// A device that refuses writes touching bytes from `refused` on, for `length` bytes.
class RefusingBuffer : public QBuffer {
public:
    RefusingBuffer(qint64 refused, qint64 length)
        : m_refused(refused)
        , m_length(length) {}

protected:
    qint64 writeData(const char *data, qint64 size) override {
        if (pos() < m_refused + m_length && pos() + size > m_refused) {
            setErrorString(u"the disk is full"_qs);
            return -1;
        }
        return QBuffer::writeData(data, size);
    }

private:
    qint64 m_refused, m_length;
};

struct HeifHandleDeleter {
    void operator()(heif_image_handle *handle) const { heif_image_handle_release(handle); }
};
struct HeifImageDeleter {
    void operator()(heif_image *image) const { heif_image_release(image); }
};
using HeifHandle = std::unique_ptr<heif_image_handle, HeifHandleDeleter>;

// The plane of `image` as interleaved pixels without padding.
Pixels pixelsOf(const heif_image *image, heif_channel channel, int components) {
    int stride = 0;
    const uint8_t *plane = heif_image_get_plane_readonly(image, channel, &stride);
    Pixels pixels{
        QSize(heif_image_get_width(image, channel), heif_image_get_height(image, channel)),
        components,
        {}};
    const size_t row = size_t(pixels.size.width()) * size_t(components);
    pixels.bytes.resize(row * size_t(pixels.size.height()));
    for (int y = 0; y < pixels.size.height(); ++y)
        std::copy_n(plane + qsizetype(y) * stride, row, pixels.bytes.data() + row * size_t(y));
    return pixels;
}

} // namespace

class TestUltraHdr : public QObject {
    Q_OBJECT

private slots:
    // The directory lists both JPEGs, with the gain map's length, in a payload of one size.
    void primaryXmp_data() {
        QTest::addColumn<quint32>("length");
        QTest::newRow("placeholder") << quint32(0);
        QTest::newRow("one digit") << quint32(7);
        QTest::newRow("a gain map's") << quint32(423517);
        QTest::newRow("largest") << quint32(4294967295u);
    }
    void primaryXmp() {
        QFETCH(quint32, length);
        const QByteArray payload = primaryXmpPayload(length);
        QVERIFY(payload.startsWith(xmpSignature));
        QCOMPARE(payload.size(), primaryXmpPayload(0).size());
        QVERIFY(payload.size() <= 65533);
        const QMap<QString, QString> attributes = xmpAttributes(payload);
        QCOMPARE(attributes.value(u"hdrgm:Version"_qs), u"1.0"_qs);
        QCOMPARE(attributes.value(u"Item:Length"_qs), QString::number(length));
        QCOMPARE(attributes.value(u"Item:Semantic"_qs), u"GainMap"_qs);
        QCOMPARE(payload.count(R"(Item:Semantic="Primary")"), 1);
        QCOMPARE(payload.count(R"(Item:Mime="image/jpeg")"), 2);
    }

    // The gain map's XMP and ISO 21496-1 payloads hold the metadata, read back as readers do.
    void gainMapMetadata_data() {
        QTest::addColumn<GainMapMetadata>("metadata");
        QTest::newRow("Ultra HDR's defaults") << metadataOf(0, 2, 1, 1.0 / 64, 1.0 / 64, 0, 2);
        QTest::newRow("Apple's re-expressed") << metadataOf(0, 2.787109, 1, 0, 0, 0, 2.787109);
        QTest::newRow("gains below 1, a gamma")
            << metadataOf(-0.75, 5.5, 2.2, 0.01, 0.02, 0.5, 5.25);
    }
    void gainMapMetadata() {
        QFETCH(GainMapMetadata, metadata);
        const QMap<QString, QString> attributes = xmpAttributes(gainMapXmpPayload(metadata));
        QCOMPARE(attributes.value(u"hdrgm:Version"_qs), u"1.0"_qs);
        QCOMPARE(attributes.value(u"hdrgm:BaseRenditionIsHDR"_qs), u"False"_qs);
        QVERIFY(closeTo(metadataOfXmp(attributes), metadata, 1e-8));
        const QByteArray iso = isoMetadataPayload(metadata);
        QVERIFY(iso.startsWith(isoGainMapSignature));
        const std::optional<IsoMetadata> read = readIso(iso);
        QVERIFY(read);
        QCOMPARE(read->minimumVersion, 0);
        QCOMPARE(read->writerVersion, 0);
        QCOMPARE(read->flags, 0x40); // one channel, the base picture's colours
        QVERIFY(closeTo(read->metadata, metadata, 1e-6));
    }

    // The ISO 21496-1 block of an iPhone 16's own tone-map item (its first byte, the item's
    // version, left out), written again from the values it holds.
    void isoAsIphoneWritesIt() {
        const QByteArray iphone = iphoneToneMapItem().sliced(1);
        const QByteArray written = isoMetadataPayload(
            metadataOf(-0.007381, 2.787109, 0.896973, 0.00001, 0.00001, 0, 2.787109));
        QCOMPARE(written.sliced(isoGainMapSignature.size()), iphone);
        QCOMPARE(isoVersionPayload(), isoGainMapSignature.toByteArray() + QByteArray(4, '\0'));
    }

    // The MPF index, read as a reader reads it, names both pictures; its size never changes.
    void mpf_data() {
        QTest::addColumn<quint32>("primarySize");
        QTest::addColumn<quint32>("gainMapSize");
        QTest::addColumn<quint32>("gainMapOffset");
        QTest::newRow("placeholder") << 0u << 0u << 0u;
        QTest::newRow("a photo") << 5'123'456u << 412'345u << 5'123'300u;
        QTest::newRow("largest") << 4294967295u << 4294967295u << 4294967295u;
    }
    void mpf() {
        QFETCH(quint32, primarySize);
        QFETCH(quint32, gainMapSize);
        QFETCH(quint32, gainMapOffset);
        const QByteArray payload = mpfPayload(primarySize, gainMapSize, gainMapOffset);
        QCOMPARE(payload.size(), mpfPayload(0, 0, 0).size());
        QVERIFY(payload.startsWith(QByteArrayView("MPF\0MM\0\x2A", 8)));
        const auto entries = readMpf(payload);
        QVERIFY(entries);
        QCOMPARE((*entries)[0].attribute, 0x030000u);
        QCOMPARE((*entries)[0].size, primarySize);
        QCOMPARE((*entries)[0].offset, 0u);
        QCOMPARE((*entries)[1].attribute, 0u);
        QCOMPARE((*entries)[1].size, gainMapSize);
        QCOMPARE((*entries)[1].offset, gainMapOffset);
    }

    void gainMapJpeg_data() {
        QTest::addColumn<QByteArray>("jpeg");
        QTest::addColumn<bool>("taken");
        QTest::newRow("a JPEG") << encodeJpeg(testPicture(QSize(16, 8), 1), 80, {}) << true;
        QTest::newRow("no start of image") << QByteArray("\xFF\xE0\0\x10", 4) << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void gainMapJpeg() {
        QFETCH(QByteArray, jpeg);
        QFETCH(bool, taken);
        const GainMapMetadata metadata = metadataOf(0, 2, 1, 1.0 / 64, 1.0 / 64, 0, 2);
        const QByteArray withMetadata = gainMapJpegWithMetadata(jpeg, metadata);
        if (!taken) {
            QVERIFY(withMetadata.isEmpty());
            return;
        }
        const std::vector<PlacedSegment> segments = segmentsOf(withMetadata);
        QCOMPARE(segments[0].marker, 0xE1);
        QCOMPARE(segments[0].payload, gainMapXmpPayload(metadata));
        QCOMPARE(segments[1].marker, 0xE2);
        QCOMPARE(segments[1].payload, isoMetadataPayload(metadata));
        QCOMPARE(withMetadata.sliced(segments[1].payloadAt + segments[1].payload.size()),
                 jpeg.sliced(2));
    }

    // The completed file indexes and lists the gain map where it is, and its primary is the
    // plain JPEG's picture, byte for byte.
    void complete_data() {
        QTest::addColumn<bool>("onDisk");
        QTest::addColumn<QByteArray>("before");
        QTest::newRow("in memory") << false << QByteArray();
        QTest::newRow("in a file") << true << QByteArray();
        QTest::newRow("after other data") << false << QByteArray(1000, 'x');
    }
    void complete() {
        QFETCH(bool, onDisk);
        QFETCH(QByteArray, before);
        QTemporaryFile temporary;
        QBuffer buffer;
        QIODevice &device = onDisk ? static_cast<QIODevice &>(temporary) : buffer;
        QVERIFY(onDisk ? temporary.open() : buffer.open(QIODevice::ReadWrite));
        const Pixels picture = testPicture(QSize(64, 48), 3);
        const Pixels gainMap = testPicture(QSize(16, 12), 1);
        const GainMapMetadata metadata = metadataOf(0, 2.5, 1, 1.0 / 64, 1.0 / 64, 0, 2.5);
        const QByteArray exif = QByteArray("Exif\0\0MM\0\x2A\0\0\0\x08\0\0\0\0\0\0", 20);
        const Written written = writeUltraHdr(device, before, picture, gainMap, metadata, exif);
        QCOMPARE(written.failure, QString());
        QCOMPARE(device.pos(), device.size());
        QVERIFY(device.seek(0));
        const QByteArray whole = device.readAll();
        QVERIFY(whole.startsWith(before));
        const QByteArray file = whole.sliced(before.size());
        const std::optional<UltraHdrFile> parts = readUltraHdr(file);
        QVERIFY(parts);
        QCOMPARE(parts->primary.size() + parts->gainMap.size(), file.size());
        QCOMPARE(parts->directoryLength, parts->gainMap.size());
        QVERIFY(parts->primaryHasIsoVersion);
        QVERIFY(parts->iso && closeTo(parts->iso->metadata, metadata, 1e-6));
        QVERIFY(closeTo(parts->xmp, metadata, 1e-8));
        QCOMPARE(scanOf(parts->primary), scanOf(written.primaryAlone));
        QCOMPARE(segmentsOf(parts->primary)[1].payload, exif);
        QCOMPARE(jpegPixels(parts->primary).bytes, jpegPixels(written.primaryAlone).bytes);
        const Pixels decodedMap = jpegPixels(parts->gainMap);
        QCOMPARE(decodedMap.size, gainMap.size);
        QCOMPARE(decodedMap.components, 1);
    }

    // A device that doesn't take a write leaves a failure to report, wherever it happens.
    void writeFailure_data() {
        QTest::addColumn<int>("part"); // 0: the gain map, 1: the XMP, 2: the MPF
        QTest::newRow("appending the gain map") << 0;
        QTest::newRow("rewriting the XMP") << 1;
        QTest::newRow("rewriting the MPF index") << 2;
    }
    void writeFailure() {
        QFETCH(int, part);
        const Pixels picture = testPicture(QSize(64, 48), 3);
        const QByteArray primary = encodeJpeg(
            picture, primaryQuality,
            {{JPEG_APP0 + 1, primaryXmpPayload(0)}, {JPEG_APP0 + 2, mpfPayload(0, 0, 0)}});
        const qint64 xmpAt = segmentStarting(primary, 0xE1, xmpSignature)->payloadAt;
        const qint64 mpfAt = segmentStarting(primary, 0xE2, mpfSignature)->payloadAt;
        const std::array<qint64, 3> refused{primary.size(), xmpAt, mpfAt};
        RefusingBuffer device(refused[size_t(part)], 1);
        QVERIFY(device.open(QIODevice::ReadWrite));
        device.QBuffer::write(primary);
        const QString failure =
            completeUltraHdr(device, {0, xmpAt, mpfAt},
                             encodeJpeg(testPicture(QSize(16, 12), 1), gainMapQuality, {}),
                             metadataOf(0, 1, 1, 0, 0, 0, 1));
        QCOMPARE(failure, u"the disk is full"_qs);
    }

    // Nothing is written for a gain map that readers would turn away.
    void gainMapRefused_data() {
        QTest::addColumn<QByteArray>("gainMap");
        QTest::addColumn<GainMapMetadata>("metadata");
        const GainMapMetadata good = metadataOf(0, 1, 1, 0, 0, 0, 1);
        const QByteArray jpeg = encodeJpeg(testPicture(QSize(16, 12), 1), gainMapQuality, {});
        QTest::newRow("no JPEG") << QByteArray("no JPEG") << good;
        QTest::newRow("range upside down") << jpeg << metadataOf(1, 0, 1, 0, 0, 0, 1);
        QTest::newRow("capacities equal") << jpeg << metadataOf(0, 1, 1, 0, 0, 1, 1);
    }
    void gainMapRefused() {
        QFETCH(QByteArray, gainMap);
        QFETCH(GainMapMetadata, metadata);
        QBuffer buffer;
        QVERIFY(buffer.open(QIODevice::ReadWrite));
        QVERIFY(!completeUltraHdr(buffer, {}, gainMap, metadata).isEmpty());
        QCOMPARE(buffer.size(), 0);
    }

    // An HDR picture's light, tone-mapped into an 8-bit JPEG as the program does, comes back
    // from the Ultra HDR file, both JPEGs decoded: median error within 3%, 99th percentile
    // within 10% above SDR white. (A quarter-size map misses the clouds' texture.)
    void hdrRoundTrip_data() {
        QTest::addColumn<int>("scale");
        QTest::newRow("gain map at full size") << 1;
        QTest::newRow("half each way") << 2;
    }
    void hdrRoundTrip() {
        QFETCH(int, scale);
        const QSize size(512, 384);
        constexpr double peak = 10;
        // Light up to `peak`: clouds in a sky brightening upwards, a bright disc, a dark ground.
        const auto hdrAt = [&](int x, int y, int channel) {
            const double clouds = 0.7 + 0.3 * std::sin(x * 0.21) * std::sin(y * 0.17 + x * 0.05);
            const double sky = y < 200 ? (0.6 + 3.0 * (200 - y) / 200) * clouds : 0.08;
            const double sun = std::hypot(x - 380, y - 80) < 30 ? peak : 0;
            const double tint = 1 - 0.15 * channel;
            return std::max(sky * tint, sun * (0.8 + 0.1 * channel));
        };
        const std::array<double, 3> luma{0.2126, 0.7152, 0.0722};
        Pixels sdr{size, 3, {}};
        std::vector<double> hdrLuminance, sdrLuminance;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                double hdrY = 0, sdrY = 0;
                // One gain for all channels, from the brightest: the hue stays.
                const double brightest = std::max({hdrAt(x, y, 0), hdrAt(x, y, 1), hdrAt(x, y, 2)});
                const double gain = rolledOff(brightest, peak) / brightest;
                for (int c = 0; c < 3; ++c) {
                    const double light = hdrAt(x, y, c);
                    const uchar code = srgbCode(light * gain);
                    sdr.bytes.push_back(code);
                    hdrY += luma[size_t(c)] * light;
                    sdrY += luma[size_t(c)] * srgbToLinear(code / 255.0);
                }
                hdrLuminance.push_back(hdrY);
                sdrLuminance.push_back(sdrY);
            }
        }
        // One sample per `scale` x `scale` block: the ratio of its mean lights, with Ultra HDR's
        // default offsets, down to a little below 1 where the 8-bit SDR picture is rounded up.
        const GainMapMetadata metadata =
            metadataOf(-1.0 / 8, std::log2(peak), 1, 1.0 / 64, 1.0 / 64, 0, std::log2(peak));
        Pixels map{size / scale, 1, {}};
        for (int mapY = 0; mapY < map.size.height(); ++mapY) {
            for (int mapX = 0; mapX < map.size.width(); ++mapX) {
                double hdr = 0, sdrLight = 0;
                for (int y = mapY * scale; y < (mapY + 1) * scale; ++y) {
                    for (int x = mapX * scale; x < (mapX + 1) * scale; ++x) {
                        const size_t i = size_t(y) * size_t(size.width()) + size_t(x);
                        hdr += hdrLuminance[i] + metadata.offsetHdr;
                        sdrLight += sdrLuminance[i] + metadata.offsetSdr;
                    }
                }
                map.bytes.push_back(gainMapSample(metadata, std::log2(hdr / sdrLight)));
            }
        }
        QBuffer buffer;
        QVERIFY(buffer.open(QIODevice::ReadWrite));
        const Written written = writeUltraHdr(buffer, {}, sdr, map, metadata);
        QCOMPARE(written.failure, QString());
        const std::optional<UltraHdrFile> parts = readUltraHdr(buffer.data());
        QVERIFY(parts && parts->iso);
        const Pixels base = jpegPixels(parts->primary);
        const Pixels gains = jpegPixels(parts->gainMap);
        const Upsampled upsampled(gains, size);
        ErrorCounts errors;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const size_t i = size_t(y) * size_t(size.width()) + size_t(x);
                if (hdrLuminance[i] <= 1)
                    continue;
                double shown = 0;
                for (size_t c = 0; c < 3; ++c) {
                    shown += luma[c] * appliedGain(parts->iso->metadata,
                                                   srgbToLinear(base.bytes[3 * i + c] / 255.0),
                                                   upsampled.at(x, y));
                }
                errors.add(std::abs(shown / hdrLuminance[i] - 1));
            }
        }
        QVERIFY(errors.total() > 1000);
        const double median = errors.percentile(0.5), p99 = errors.percentile(0.99);
        QVERIFY2(median <= 0.03 && p99 <= 0.10,
                 qPrintable(u"median %1, 99th percentile %2"_qs.arg(median).arg(p99)));
    }

    // The iPhone 16 photo with Apple's gain map: the Ultra HDR file shows the light Apple's
    // formula gives, within the same bounds, and the gain map keeps its own size.
    void applePhoto() {
        const QString path = corpusPath(QString::fromUtf16(iphoneGainMapPhoto));
        if (path.isEmpty())
            QSKIP("VELTRIA_CORPUS doesn't name the corpus folder; this test needs its photos.");
        const OpenedHeif photo = openHeif(path);
        QVERIFY(photo.primary);
        const HeifImageHandlePtr &primary = photo.primary;

        // The gain map: the one auxiliary image of Apple's type.
        const int filter =
            LIBHEIF_AUX_IMAGE_FILTER_OMIT_ALPHA | LIBHEIF_AUX_IMAGE_FILTER_OMIT_DEPTH;
        std::vector<heif_item_id> ids(
            size_t(heif_image_handle_get_number_of_auxiliary_images(primary.get(), filter)));
        heif_image_handle_get_list_of_auxiliary_image_IDs(primary.get(), filter, ids.data(),
                                                          int(ids.size()));
        HeifHandle gainMapHandle;
        for (heif_item_id id : ids) {
            heif_image_handle *auxiliary = nullptr;
            QCOMPARE(
                heif_image_handle_get_auxiliary_image_handle(primary.get(), id, &auxiliary).code,
                heif_error_Ok);
            HeifHandle candidate(auxiliary);
            const char *type = nullptr;
            QCOMPARE(heif_image_handle_get_auxiliary_type(candidate.get(), &type).code,
                     heif_error_Ok);
            const bool isGainMap = qstrcmp(type, appleGainMapType) == 0;
            heif_image_handle_release_auxiliary_type(candidate.get(), &type);
            if (isGainMap)
                gainMapHandle = std::move(candidate);
        }
        QVERIFY(gainMapHandle);
        heif_image *decoded = nullptr;
        QCOMPARE(heif_decode_image(gainMapHandle.get(), &decoded, heif_colorspace_monochrome,
                                   heif_chroma_monochrome, nullptr)
                     .code,
                 heif_error_Ok);
        const std::unique_ptr<heif_image, HeifImageDeleter> gainMapImage(decoded);
        const Pixels appleMap = pixelsOf(gainMapImage.get(), heif_channel_Y, 1);
        QCOMPARE(heif_decode_image(primary.get(), &decoded, heif_colorspace_RGB,
                                   heif_chroma_interleaved_RGB, nullptr)
                     .code,
                 heif_error_Ok);
        const std::unique_ptr<heif_image, HeifImageDeleter> sdrImage(decoded);
        const Pixels sdr = pixelsOf(sdrImage.get(), heif_channel_interleaved, 3);
        QVERIFY(fitsPicture(appleMap.size, sdr.size));

        heif_item_id exifId = 0;
        QCOMPARE(
            heif_image_handle_get_list_of_metadata_block_IDs(primary.get(), "Exif", &exifId, 1), 1);
        QByteArray item(qsizetype(heif_image_handle_get_metadata_size(primary.get(), exifId)),
                        '\0');
        QCOMPARE(heif_image_handle_get_metadata(primary.get(), exifId, item.data()).code,
                 heif_error_Ok);
        const QByteArray exif =
            QByteArray("Exif\0\0", 6) + item.sliced(4 + qFromBigEndian<quint32>(item.constData()));
        QByteArray icc(qsizetype(heif_image_handle_get_raw_color_profile_size(primary.get())),
                       '\0');
        QCOMPARE(heif_image_handle_get_raw_color_profile(primary.get(), icc.data()).code,
                 heif_error_Ok);

        const std::optional<double> headroom = appleHeadroom(exif);
        QVERIFY(headroom);
        const std::optional<AppleGainMap> reExpressed = AppleGainMap::forHeadroom(*headroom);
        QVERIFY(reExpressed);
        Pixels ultraHdrMap = appleMap;
        reExpressed->remap(ultraHdrMap.bytes.data(), qsizetype(ultraHdrMap.bytes.size()));

        QTemporaryFile file;
        QVERIFY(file.open());
        const Written written =
            writeUltraHdr(file, {}, sdr, ultraHdrMap, reExpressed->metadata(), exif, icc);
        QCOMPARE(written.failure, QString());
        QVERIFY(file.seek(0));
        const std::optional<UltraHdrFile> parts = readUltraHdr(file.readAll());
        QVERIFY(parts && parts->iso);
        QVERIFY2(
            double(file.size()) <= 1.2 * double(written.primaryAlone.size()),
            qPrintable(u"%1 bytes for %2"_qs.arg(file.size()).arg(written.primaryAlone.size())));

        const Pixels base = jpegPixels(parts->primary);
        const Pixels gains = jpegPixels(parts->gainMap);
        QCOMPARE(gains.size, appleMap.size);
        const Upsampled ultraHdrGain(gains, sdr.size), appleSample(appleMap, sdr.size);
        // Display P3's luminance.
        const std::array<double, 3> luma{0.2289746, 0.6917385, 0.0792869};
        std::array<double, 256> linear{};
        for (size_t code = 0; code < linear.size(); ++code)
            linear[code] = srgbToLinear(double(code) / 255);
        ErrorCounts errors;
        for (int y = 0; y < sdr.size.height(); ++y) {
            for (int x = 0; x < sdr.size.width(); ++x) {
                const size_t i = 3 * (size_t(y) * size_t(sdr.size.width()) + size_t(x));
                double source = 0, shownSdr = 0;
                for (size_t c = 0; c < 3; ++c) {
                    source += luma[c] * linear[sdr.bytes[i + c]];
                    shownSdr += luma[c] * linear[base.bytes[i + c]];
                }
                source *= appleGain(appleSample.at(x, y), *headroom);
                if (source <= 1)
                    continue;
                const double shown =
                    appliedGain(parts->iso->metadata, shownSdr, ultraHdrGain.at(x, y));
                errors.add(std::abs(shown / source - 1));
            }
        }
        QVERIFY(errors.total() > 10000);
        const double median = errors.percentile(0.5), p99 = errors.percentile(0.99);
        qInfo("%lld pixels above SDR white: median error %.3f, 99th percentile %.3f; %lld bytes "
              "for a plain JPEG's %lld",
              errors.total(), median, p99, qint64(file.size()),
              qint64(written.primaryAlone.size()));
        QVERIFY2(median <= 0.03 && p99 <= 0.10,
                 qPrintable(u"median %1, 99th percentile %2"_qs.arg(median).arg(p99)));
    }
};

QTEST_GUILESS_MAIN(TestUltraHdr)
#include "tst_ultrahdr.moc"
