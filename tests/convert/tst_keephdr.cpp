#include "appleexif.h"
#include "exifblob.h"
#include "hdrphotolight.h"
#include "heicfixture.h"
#include "inprocessconverter.h"
#include "iphonephoto.h"
#include "ultrahdrfile.h"

#include "colour/hdrtonemap.h"
#include "core/conversionoptions.h"
#include "core/heifpointers.h"
#include "heif/applegainmap.h"
#include "heif/photogainmap.h"
#include "jpeg/ultrahdr.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <libheif/heif.h>
#include <libheif/heif_items.h>

#include <cmath>

Q_DECLARE_METATYPE(HeicFixture)

namespace {

// An iPhone 16's maker numbers (tags 33 and 48): a headroom of 6.9, 2.79 stops.
constexpr MakerNumbers iphoneNumbers{1.01, 0.003041};

constexpr QSize pictureSize(256, 192);

// A picture with light beyond SDR white (linear, sRGB's primaries, 1 = reference white): a
// ramp across from dark to 3.5 times white, textured by checks of 4 pixels a tenth darker, as
// PQ and HLG photos hold. (Checks of 3 pixels a fifth darker, finer than any real highlight,
// give PQ's gain map of 5.6 stops at quality 85 a median error of 3.3 %.)
QImage hdrPicture() {
    QImage picture(pictureSize, QImage::Format_RGBX32FPx4);
    for (int y = 0; y < picture.height(); ++y) {
        auto *row = reinterpret_cast<float *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const float ramp = 3.5f * float(x) / float(picture.width() - 1);
            const float detail = (x / 4 + y / 4) % 2 == 0 ? 1.0f : 0.9f;
            const float tint = float(y) / float(picture.height());
            row[4 * x] = ramp * detail;
            row[4 * x + 1] = ramp * detail * (1 - 0.3f * tint);
            row[4 * x + 2] = ramp * (0.7f + 0.3f * tint);
            row[4 * x + 3] = 1;
        }
    }
    return picture;
}

// An 8-bit gain map as phones store it: smooth, with highlights.
QImage gainMapPicture(QSize size) {
    QImage map(size, QImage::Format_Grayscale8);
    for (int y = 0; y < size.height(); ++y) {
        uchar *row = map.scanLine(y);
        for (int x = 0; x < size.width(); ++x)
            row[x] =
                uchar(255 * x / (size.width() - 1) * (y + size.height()) / (2 * size.height()));
    }
    return map;
}

// An SDR photo of the test pattern with Apple's maker note, its gain map of `mapSize`.
HeicFixture applePhoto(QSize mapSize) {
    HeicFixture fixture;
    fixture.size = pictureSize;
    fixture.exifItem = heifExifItem(appleExif(true, true, iphoneNumbers).sliced(6));
    if (!mapSize.isEmpty())
        fixture.gainMap = gainMapPicture(mapSize);
    return fixture;
}

HeicFixture cameraHdrPhoto(int transfer) {
    HeicFixture fixture;
    fixture.size = pictureSize;
    fixture.bitDepth = 10;
    fixture.nclxPrimaries = heif_color_primaries_ITU_R_BT_2020_2_and_2100_0;
    fixture.nclxTransfer = transfer;
    fixture.nclxMatrix = heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance;
    fixture.nclxColours = true;
    fixture.picture = hdrPicture();
    return fixture;
}

// ISO 21496-1's metadata for a gain map of up to 2 stops, as a HEIF tone-map item holds it:
// a version byte, then the payload of the JPEG segment without its namespace.
QByteArray toneMapItem(const GainMapMetadata &metadata) {
    return QByteArray(1, '\0') + isoMetadataPayload(metadata).sliced(isoGainMapSignature.size());
}

constexpr GainMapMetadata isoMetadata{0, 2, 1, 1.0 / 64, 1.0 / 64, 0, 2};

// What an Ultra HDR JPEG may weigh against the plain one.
constexpr double maxSizeRatio = 1.2;

// The HDR light of a photo with the fixture's ISO 21496-1 gain map, as the standard's reader
// shows it: the picture that the JPEG without the gain map holds, times the gains of the
// fixture's own map.
Light isoHdrLight(const QByteArray &plainJpeg, const HeicFixture &photo) {
    Light light = sdrLightOf(plainJpeg);
    const QImage map =
        photo.gainMap.scaled(light.size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (int y = 0; y < light.size.height(); ++y) {
        for (int x = 0; x < light.size.width(); ++x) {
            const uchar sample = map.constScanLine(y)[x];
            float *pixel = light.rgb.data() + 3 * (qsizetype(y) * light.size.width() + x);
            for (int c = 0; c < 3; ++c)
                pixel[c] = float(appliedGain(isoMetadata, pixel[c], sample));
        }
    }
    return light;
}

// `heic` with its Apple gain map's coded data made unreadable: its first NAL unit's length runs
// past the item's end.
QByteArray withDamagedGainMap(QByteArray heic) {
    const HeifContextPtr context(heif_context_alloc());
    heif_image_handle *found = nullptr;
    if (heif_context_read_from_memory_without_copy(context.get(), heic.constData(),
                                                   size_t(heic.size()), nullptr)
                .code != heif_error_Ok ||
        heif_context_get_primary_image_handle(context.get(), &found).code != heif_error_Ok) {
        qFatal("withDamagedGainMap: libheif can't read the photo");
    }
    const HeifImageHandlePtr primary(found);
    const HeifImageHandlePtr map = appleGainMapOf(primary.get());
    uint8_t *data = nullptr;
    size_t size = 0;
    if (!map || heif_item_get_item_data(context.get(), heif_image_handle_get_item_id(map.get()),
                                        nullptr, &data, &size)
                        .code != heif_error_Ok) {
        qFatal("withDamagedGainMap: the photo has no gain map");
    }
    const qsizetype at = heic.indexOf(QByteArrayView(data, qsizetype(size)));
    heif_release_item_data(context.get(), &data);
    if (at < 0)
        qFatal("withDamagedGainMap: the gain map's data isn't stored in one piece");
    heic.replace(at, 4, QByteArray(4, char(0x7F)));
    return heic;
}

QByteArray readAll(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

} // namespace

class TestKeepHdr : public QObject {
    Q_OBJECT

private slots:
    // Each photo converted with Keep HDR on and off. On, a photo with a usable gain map, or PQ
    // and HLG light, becomes an Ultra HDR JPEG whose primary holds the very picture data of the
    // JPEG written with it off, and whose HDR light is the photo's.
    void photosKeepTheirHdr_data() {
        QTest::addColumn<HeicFixture>("photo");
        QTest::addColumn<QString>("corpusPhoto"); ///< taken instead of `photo` when given
        QTest::addColumn<bool>("keepHdr");
        QTest::addColumn<QSize>("gainMapSize"); ///< empty: the JPEG is a plain one
        QTest::addColumn<bool>("damaged");      ///< the gain map's coded data

        const QSize half(pictureSize / 2), full(pictureSize);
        QTest::newRow("Apple's gain map at half size")
            << applePhoto(half) << QString() << true << half << false;
        QTest::newRow("Apple's gain map at full size")
            << applePhoto(full) << QString() << true << full << false;
        HeicFixture iso = applePhoto(half);
        iso.exifItem.clear();
        iso.toneMap = toneMapItem(isoMetadata);
        QTest::newRow("an ISO 21496-1 gain map") << iso << QString() << true << half << false;
        const int pq = heif_transfer_characteristic_ITU_R_BT_2100_0_PQ;
        const int hlg = heif_transfer_characteristic_ITU_R_BT_2100_0_HLG;
        QTest::newRow("the iPhone 16's photo, its gain map turned as the picture")
            << HeicFixture()
            << u"libvips__libvips/test/test-suite/images/apple-heic-gainmap.heic"_qs << true
            << QSize(2142, 2856) << false;
        QTest::newRow("PQ") << cameraHdrPhoto(pq) << QString() << true << full << false;
        QTest::newRow("HLG") << cameraHdrPhoto(hlg) << QString() << true << full << false;

        QTest::newRow("no gain map") << applePhoto({}) << QString() << true << QSize() << false;
        QTest::newRow("a gain map that doesn't decode")
            << applePhoto(half) << QString() << true << QSize() << true;
        HeicFixture noHeadroom = applePhoto(half);
        noHeadroom.exifItem.clear();
        QTest::newRow("a gain map without its headroom")
            << noHeadroom << QString() << true << QSize() << false;
        QTest::newRow("a gain map of another shape")
            << applePhoto(QSize(128, 128)) << QString() << true << QSize() << false;
        QTest::newRow("a gain map larger than the picture")
            << applePhoto(QSize(512, 384)) << QString() << true << QSize() << false;
        HeicFixture implausible = iso;
        implausible.toneMap = toneMapItem({0, 20, 1, 0, 0, 0, 20});
        QTest::newRow("an ISO gain map of implausible gains")
            << implausible << QString() << true << QSize() << false;
        HeicFixture cutShort = iso;
        cutShort.toneMap.chop(8);
        QTest::newRow("an ISO gain map whose metadata is cut short")
            << cutShort << QString() << true << QSize() << false;

        QTest::newRow("Apple's gain map, Keep HDR off")
            << applePhoto(half) << QString() << false << QSize() << false;
        QTest::newRow("PQ, Keep HDR off")
            << cameraHdrPhoto(pq) << QString() << false << QSize() << false;
    }

    void photosKeepTheirHdr() {
        QFETCH(HeicFixture, photo);
        QFETCH(QString, corpusPhoto);
        QFETCH(bool, keepHdr);
        QFETCH(QSize, gainMapSize);
        QFETCH(bool, damaged);
        const QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QByteArray heic;
        if (!corpusPhoto.isEmpty()) {
            const QString path = corpusPath(corpusPhoto);
            if (!QFile::exists(path))
                QSKIP("VELTRIA_CORPUS doesn't name the corpus folder with this photo.");
            heic = readAll(path);
        } else {
            heic = damaged ? withDamagedGainMap(makeHeic(photo)) : makeHeic(photo);
        }
        writeFixture(dir.filePath(u"keep.heic"_qs), heic);
        writeFixture(dir.filePath(u"plain.heic"_qs), heic);
        InProcessConverter converter;
        const QByteArray jpeg =
            readAll(converter.convert(dir.filePath(u"keep.heic"_qs), {95, false, keepHdr}));
        const QByteArray plain =
            readAll(converter.convert(dir.filePath(u"plain.heic"_qs), {95, false, false}));

        const std::optional<UltraHdrFile> file = readUltraHdr(jpeg);
        if (gainMapSize.isEmpty()) {
            // Today's JPEG, byte for byte.
            QVERIFY(!file);
            QCOMPARE(jpeg, plain);
            return;
        }
        QVERIFY(file);
        QCOMPARE(scanOf(file->primary), scanOf(plain));
        QCOMPARE(file->primary.size() + file->gainMap.size(), jpeg.size());
        // The segments that a gain map brings take a kilobyte: what counts is a real photo.
        if (!corpusPhoto.isEmpty()) {
            QVERIFY2(double(jpeg.size()) <= maxSizeRatio * double(plain.size()),
                     qPrintable(u"%1 bytes against %2"_qs.arg(jpeg.size()).arg(plain.size())));
        }
        QCOMPARE(jpegPixels(file->gainMap).size, gainMapSize);
        QVERIFY(file->iso);
        // Both blocks say the same, to the ISO block's six decimals.
        QVERIFY(std::abs(file->iso->metadata.gainMapMaxLog2 - file->xmp.gainMapMaxLog2) < 1e-6);
        QVERIFY(std::abs(file->iso->metadata.hdrCapacityMaxLog2 - file->xmp.hdrCapacityMaxLog2) <
                1e-6);
        QVERIFY(file->xmp.isPlausible());

        // The photo's own HDR light: of PQ and HLG, of Apple's gain map, or of ISO 21496-1's.
        const Light own = hdrPhotoLight(heic);
        const Light wanted = own.rgb.empty() ? isoHdrLight(plain, photo) : own;
        const ErrorCounts errors = highlightErrors(hdrLightOf(*file), wanted);
        QVERIFY2(errors.total() > 0, "the photo has no light beyond SDR white");
        QVERIFY2(errors.percentile(0.5) <= 0.03,
                 qPrintable(u"median %1"_qs.arg(errors.percentile(0.5))));
        QVERIFY2(errors.percentile(0.99) <= 0.10,
                 qPrintable(u"99th percentile %1"_qs.arg(errors.percentile(0.99))));
        qInfo("%lld pixels beyond SDR white: error median %.1f%%, 99th percentile %.1f%%",
              qlonglong(errors.total()), 100 * errors.percentile(0.5),
              100 * errors.percentile(0.99));
    }
};

QTEST_GUILESS_MAIN(TestKeepHdr)
#include "tst_keephdr.moc"
