#include "heif/isogainmap.h"

#include "iphonephoto.h"

#include "jpeg/ultrahdr.h"

#include <QTest>
#include <QtEndian>

#include <libheif/heif.h>

#include <cmath>
#include <memory>

Q_DECLARE_METATYPE(GainMapMetadata)
Q_DECLARE_METATYPE(std::optional<GainMapMetadata>)

namespace {

// The iPhone 16 photo's tone-map item, byte for byte.
const QByteArray iphoneItem = iphoneToneMapItem();

const GainMapMetadata iphoneMetadata{-0.007381, 2.787109, 0.896973, 0.00001, 0.00001, 0, 2.787109};

// A tone-map item's data for `metadata`: the version byte and ISO 21496-1's block as the JPEG
// writer makes it.
QByteArray itemOf(const GainMapMetadata &metadata) {
    return QByteArray(1, '\0') + isoMetadataPayload(metadata).sliced(isoGainMapSignature.size());
}

QByteArray withByte(QByteArray bytes, qsizetype pos, char value) {
    bytes[pos] = value;
    return bytes;
}

QByteArray withU32(QByteArray bytes, qsizetype pos, quint32 value) {
    qToBigEndian(value, bytes.data() + pos);
    return bytes;
}

bool closeTo(const GainMapMetadata &a, const GainMapMetadata &b) {
    return std::abs(a.gainMapMinLog2 - b.gainMapMinLog2) < 1e-6 &&
           std::abs(a.gainMapMaxLog2 - b.gainMapMaxLog2) < 1e-6 &&
           std::abs(a.gamma - b.gamma) < 1e-6 && std::abs(a.offsetSdr - b.offsetSdr) < 1e-6 &&
           std::abs(a.offsetHdr - b.offsetHdr) < 1e-6 &&
           std::abs(a.hdrCapacityMinLog2 - b.hdrCapacityMinLog2) < 1e-6 &&
           std::abs(a.hdrCapacityMaxLog2 - b.hdrCapacityMaxLog2) < 1e-6;
}

} // namespace

class TestIsoGainMap : public QObject {
    Q_OBJECT

private slots:
    void metadata_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<std::optional<GainMapMetadata>>("expected");
        QTest::newRow("iPhone 16") << iphoneItem << std::optional(iphoneMetadata);
        const GainMapMetadata ours{-0.125, 5.6, 1, 1.0 / 64, 1.0 / 64, 0.5, 2.75};
        QTest::newRow("as the JPEG writer writes it") << itemOf(ours) << std::optional(ours);
        QTest::newRow("a later writer, more bytes")
            << withByte(iphoneItem, 4, 7) + QByteArray(8, 'x') << std::optional(iphoneMetadata);
        const std::optional<GainMapMetadata> none;
        QTest::newRow("item version 1") << withByte(iphoneItem, 0, 1) << none;
        QTest::newRow("reader needs version 1") << withByte(iphoneItem, 2, 1) << none;
        QTest::newRow("three channels") << withByte(iphoneItem, 5, char(0xC0)) << none;
        QTest::newRow("alternate picture's colours") << withByte(iphoneItem, 5, 0) << none;
        // Base headroom 2.787109, alternate 0: the base is the HDR rendition.
        QTest::newRow("HDR base") << withU32(withU32(iphoneItem, 6, 2787109), 14, 0) << none;
        QTest::newRow("zero denominator") << withU32(iphoneItem, 50, 0) << none;
        QTest::newRow("gamma 0") << withU32(iphoneItem, 38, 0) << none;
        QTest::newRow("cut short") << iphoneItem.first(iphoneItem.size() - 1) << none;
        QTest::newRow("empty") << QByteArray() << none;
    }
    void metadata() {
        QFETCH(QByteArray, data);
        QFETCH(std::optional<GainMapMetadata>, expected);
        const std::optional<GainMapMetadata> read = toneMapMetadata(data);
        QCOMPARE(read.has_value(), expected.has_value());
        if (expected)
            QVERIFY(closeTo(*read, *expected));
    }

    // The iPhone 16 photo's tone-map item is found from its primary image, with Apple's gain
    // map as its second input; a photo without one has none.
    void itemOfPhoto_data() {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<heif_item_id>("gainMap");
        QTest::newRow("iPhone 16")
            << u"libvips__libvips/test/test-suite/images/apple-heic-gainmap.heic"_qs
            << heif_item_id(62);
        QTest::newRow("no gain map")
            << u"strukturag__libheif/examples/example.heic"_qs << heif_item_id(0);
    }
    void itemOfPhoto() {
        QFETCH(QString, photo);
        QFETCH(heif_item_id, gainMap);
        const QString path = corpusPath(photo);
        if (path.isEmpty())
            QSKIP("VELTRIA_CORPUS doesn't name the corpus folder; this test needs its photos.");
        const OpenedHeif file = openHeif(path);
        QVERIFY(file.primary);
        const HeifContextPtr &context = file.context;
        const HeifImageHandlePtr &primary = file.primary;
        const std::optional<ToneMapItem> item =
            toneMapItemOf(context.get(), heif_image_handle_get_item_id(primary.get()));
        QCOMPARE(item.has_value(), gainMap != 0);
        if (item) {
            QCOMPARE(item->gainMap, gainMap);
            QCOMPARE(item->data, iphoneItem);
        }
    }
};

QTEST_GUILESS_MAIN(TestIsoGainMap)
#include "tst_isogainmap.moc"
