#include "exifblob.h"
#include "jpeg/exif.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QtEndian>

namespace {

QByteArray payload(const QByteArray &tiff) {
    return exifHeader.toByteArray() + tiff;
}

QByteArray withU32(QByteArray bytes, qsizetype pos, quint32 value, TiffByteOrder order) {
    order == TiffByteOrder::BigEndian ? qToBigEndian(value, bytes.data() + pos)
                                      : qToLittleEndian(value, bytes.data() + pos);
    return bytes;
}

QByteArray withU16(QByteArray bytes, qsizetype pos, quint16 value, TiffByteOrder order) {
    order == TiffByteOrder::BigEndian ? qToBigEndian(value, bytes.data() + pos)
                                      : qToLittleEndian(value, bytes.data() + pos);
    return bytes;
}

// Where makeExifTiff() puts things: the 8-byte header, IFD0's entry count, the Make entry, then
// the Orientation entry.
constexpr qsizetype ifdOffsetPos = 4;
constexpr qsizetype orientationEntry = 8 + 2 + 12;
constexpr qsizetype orientationEntryEnd = orientationEntry + 12;

const std::initializer_list<std::pair<const char *, TiffByteOrder>> byteOrders{
    {"II", TiffByteOrder::LittleEndian}, {"MM", TiffByteOrder::BigEndian}};

constexpr quint16 gpsIfdTag = 0x8825;
// makeGpsExifTiff()'s IFD0 starts at 8; with the GPS pointer last, XResolution is its second entry.
constexpr qsizetype ifd0 = 8;
constexpr qsizetype xResolutionEntry = ifd0 + 2 + 12;

// A line of readExifEntries() that is location: a GPS IFD entry or the pointer to the GPS IFD.
bool isLocation(const QString &entry) {
    const QStringList fields = entry.split(u' ');
    return fields[0] == u"GPS"_qs || fields[1] == u"8825"_qs;
}

} // namespace

class TestExif : public QObject {
    Q_OBJECT

private slots:
    void payloadFromHeifItem_data() {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray tiff = makeExifTiff(TiffByteOrder::BigEndian, 6);
        QTest::newRow("iPhone layout: offset 6 past Exif\\0\\0")
            << heifExifItem(tiff) << payload(tiff);
        QTest::newRow("offset 0") << heifExifItem(tiff, {}) << payload(tiff);
        QTest::newRow("offset to the last byte")
            << withU32(heifExifItem(tiff), 0, quint32(6 + tiff.size() - 1),
                       TiffByteOrder::BigEndian)
            << payload(tiff.right(1));
        QTest::newRow("offset to the end")
            << withU32(heifExifItem(tiff), 0, quint32(6 + tiff.size()), TiffByteOrder::BigEndian)
            << QByteArray();
        QTest::newRow("offset far outside")
            << withU32(heifExifItem(tiff), 0, 0x7FFFFFFF, TiffByteOrder::BigEndian) << QByteArray();
        QTest::newRow("offset at the 32-bit limit")
            << withU32(heifExifItem(tiff), 0, 0xFFFFFFFF, TiffByteOrder::BigEndian) << QByteArray();
        QTest::newRow("shorter than the offset") << QByteArray(3, '\0') << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void payloadFromHeifItem() {
        QFETCH(QByteArray, item);
        QFETCH(QByteArray, expected);
        QCOMPARE(exifPayloadFromHeifItem(item), expected);
    }

    void orientationReset_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        for (const auto &[name, order] : byteOrders) {
            for (int orientation : {1, 3, 6, 8}) {
                QTest::addRow("%s, orientation %d", name, orientation)
                    << payload(makeExifTiff(order, quint16(orientation), 40))
                    << payload(makeExifTiff(order, 1, 40));
            }
            const QByteArray none = payload(makeExifTiff(order, std::nullopt, 40));
            QTest::addRow("%s, no orientation", name) << none << none;
        }
    }
    void orientationReset() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        resetExifOrientation(before);
        QCOMPARE(before, after);
    }

    void unfollowableBlocksStayAsTheyAre_data() {
        QTest::addColumn<QByteArray>("block");
        for (const auto &[name, order] : byteOrders) {
            const QByteArray tiff = makeExifTiff(order, 6);
            QTest::addRow("%s, no Exif header", name) << tiff;
            QTest::addRow("%s, unknown byte order", name) << payload("XX" + tiff.mid(2));
            QTest::addRow("%s, wrong TIFF magic", name) << payload(withU16(tiff, 2, 43, order));
            QTest::addRow("%s, IFD0 past the end", name)
                << payload(withU32(tiff, ifdOffsetPos, quint32(tiff.size()), order));
            QTest::addRow("%s, IFD0 at the 32-bit limit", name)
                << payload(withU32(tiff, ifdOffsetPos, 0xFFFFFFFF, order));
            QTest::addRow("%s, orientation stored as LONG", name)
                << payload(withU16(tiff, orientationEntry + 2, 4, order));
            QTest::addRow("%s, orientation with two values", name)
                << payload(withU32(tiff, orientationEntry + 4, 2, order));
            QTest::addRow("%s, entry count too small to reach it", name)
                << payload(withU16(tiff, 8, 1, order));
        }
    }
    void unfollowableBlocksStayAsTheyAre() {
        QFETCH(QByteArray, block);
        const QByteArray original = block;
        resetExifOrientation(block);
        QCOMPARE(block, original);
    }

    // Every prefix of a block: the value changes only when its whole entry is inside.
    void truncatedBlocks_data() {
        QTest::addColumn<TiffByteOrder>("order");
        for (const auto &[name, order] : byteOrders)
            QTest::newRow(name) << order;
    }
    void truncatedBlocks() {
        QFETCH(TiffByteOrder, order);
        const QByteArray full = payload(makeExifTiff(order, 6, 40));
        const QByteArray reset = payload(makeExifTiff(order, 1, 40));
        for (qsizetype length = 0; length < full.size(); ++length) {
            QByteArray block = full.left(length);
            resetExifOrientation(block);
            const bool entryInside = length >= exifHeader.size() + orientationEntryEnd;
            QCOMPARE(block, entryInside ? reset.left(length) : full.left(length));
        }
    }

    void locationRemoved_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        const std::initializer_list<std::pair<const char *, GpsPointer>> places{
            {"first", GpsPointer::First},
            {"middle", GpsPointer::Middle},
            {"last", GpsPointer::Last}};
        for (const auto &[name, order] : byteOrders) {
            for (const auto &[place, pointer] : places) {
                const GpsExifTiff block = makeGpsExifTiff(order, pointer);
                QTest::addRow("%s, GPS pointer %s in IFD0", name, place)
                    << payload(block.tiff) << payload(block.withoutGps);
            }
        }
    }
    void locationRemoved() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QByteArray block = before;
        QCOMPARE(removeLocation(block), LocationRemoval::Removed);
        QCOMPARE(block, after);
        // What a reader sees: the same entries, without the location.
        const std::optional<QStringList> entries = readExifEntries(before);
        const std::optional<QStringList> left = readExifEntries(block);
        QVERIFY(entries && left);
        QStringList kept = *entries;
        QVERIFY(kept.removeIf(isLocation) > 0);
        QCOMPARE(*left, kept);
    }

    void blocksWithoutLocationStayAsTheyAre_data() {
        QTest::addColumn<QByteArray>("block");
        for (const auto &[name, order] : byteOrders) {
            QTest::addRow("%s, IFD0 only", name) << payload(makeExifTiff(order, 6, 40));
            QTest::addRow("%s, Exif, Interoperability and IFD1", name)
                << payload(makeGpsExifTiff(order, GpsPointer::None).tiff);
        }
    }
    void blocksWithoutLocationStayAsTheyAre() {
        QFETCH(QByteArray, block);
        const QByteArray original = block;
        QCOMPARE(removeLocation(block), LocationRemoval::NoneThere);
        QCOMPARE(block, original);
    }

    // Damaged or hostile blocks: what the GPS IFD holds can't be taken out alone.
    void unreadableLocationStaysAsItIs_data() {
        QTest::addColumn<QByteArray>("block");
        QTest::newRow("empty") << QByteArray();
        for (const auto &[name, order] : byteOrders) {
            const GpsExifTiff block = makeGpsExifTiff(order, GpsPointer::Last);
            const QByteArray &tiff = block.tiff;
            const quint32 end = quint32(tiff.size());
            const auto with32 = [&, order = order](qsizetype pos, quint32 value) {
                return payload(withU32(tiff, pos, value, order));
            };
            const auto with16 = [&, order = order](qsizetype pos, quint16 value) {
                return payload(withU16(tiff, pos, value, order));
            };
            const auto row = [name = name](const char *what) -> QTestData & {
                return QTest::addRow("%s, %s", name, what);
            };
            const qsizetype gpsOffset = block.gpsPointer + 8;
            const qsizetype latitudeOffset = block.gpsLatitude + 8;

            row("no Exif header") << tiff;
            row("unknown byte order") << payload("XX" + tiff.mid(2));
            row("wrong TIFF magic") << with16(2, 43);
            row("IFD0 past the end") << with32(4, end);
            row("Exif IFD past the end") << with32(block.exifPointer + 8, end);
            row("Interoperability IFD past the end") << with32(block.interopPointer + 8, end);
            row("IFD1 past the end") << with32(block.ifd1Pointer, end);

            row("GPS IFD past the end") << with32(gpsOffset, end);
            row("GPS IFD at the 32-bit limit") << with32(gpsOffset, 0xFFFFFFFF);
            row("GPS IFD's entries past the end") << with32(gpsOffset, end - 2);
            row("GPS pointer as a SHORT") << with16(block.gpsPointer + 2, 3);
            row("GPS pointer with two offsets") << with32(block.gpsPointer + 4, 2);

            row("GPS value past the end") << with32(latitudeOffset, end);
            row("GPS value running past the end") << with32(latitudeOffset, end - 8);
            row("GPS value at the 32-bit limit") << with32(latitudeOffset, 0xFFFFFFF8);
            row("GPS value size past 32 bits") << with32(block.gpsLatitude + 4, 0x20000000);
            row("GPS value of an unknown type") << with16(block.gpsLatitude + 2, 99);

            row("GPS IFD is IFD0") << with32(gpsOffset, ifd0);
            row("GPS IFD is the Exif IFD") << with32(gpsOffset, quint32(block.exifIfd));
            row("GPS IFD is the Interoperability IFD")
                << with32(gpsOffset, quint32(block.interopIfd));
            row("GPS IFD is IFD1") << with32(gpsOffset, quint32(block.ifd1));
            row("GPS value in IFD0") << with32(latitudeOffset, ifd0 + 4);
            row("GPS value in the Exif IFD") << with32(latitudeOffset, quint32(block.exifIfd));
            row("GPS value in the MakerNote")
                << with32(latitudeOffset, quint32(block.makerNote + 8));
            row("GPS value in IFD1") << with32(latitudeOffset, quint32(block.ifd1 + 4));

            row("second GPS pointer in IFD0") << with16(xResolutionEntry, gpsIfdTag);
            row("GPS pointer in the Exif IFD too") << with16(block.exifIfd + 2, gpsIfdTag);
            row("GPS pointer in IFD1 too") << with16(block.ifd1 + 2, gpsIfdTag);
            // It leads to a readable IFD (the Interoperability IFD) that nothing else keeps.
            const GpsExifTiff noGps = makeGpsExifTiff(order, GpsPointer::None);
            row("GPS pointer in the Exif IFD only")
                << payload(withU16(noGps.tiff, noGps.interopPointer, gpsIfdTag, order));
        }
    }
    void unreadableLocationStaysAsItIs() {
        QFETCH(QByteArray, block);
        const QByteArray original = block;
        QCOMPARE(removeLocation(block), LocationRemoval::Unreadable);
        QCOMPARE(block, original);
    }

    // Every prefix of a block: the location goes only when everything removing it reads is
    // inside, which the last IFD, IFD1, is only whole (its XResolution value, after it, needn't).
    void truncatedLocation_data() {
        QTest::addColumn<TiffByteOrder>("order");
        for (const auto &[name, order] : byteOrders)
            QTest::newRow(name) << order;
    }
    void truncatedLocation() {
        QFETCH(TiffByteOrder, order);
        const GpsExifTiff block = makeGpsExifTiff(order, GpsPointer::Middle);
        const QByteArray full = payload(block.tiff);
        const qsizetype ifd1End = exifHeader.size() + block.ifd1 + 2 + 2 * 12 + 4;
        for (qsizetype length = 0; length < full.size(); ++length) {
            QByteArray truncated = full.left(length);
            const LocationRemoval result = removeLocation(truncated);
            if (length >= ifd1End) {
                QCOMPARE(result, LocationRemoval::Removed);
                QCOMPARE(truncated, payload(block.withoutGps).left(length));
            } else {
                QCOMPARE(result, LocationRemoval::Unreadable);
                QCOMPARE(truncated, full.left(length));
            }
        }
    }

    // Real photos' EXIF as the program takes it from them: a strict reader finds every entry but
    // the location as it was, and the latitude and longitude nowhere in the block.
    void realPhotos_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<LocationRemoval>("expected");
        QTest::newRow("iPhone XS, big-endian, maker note")
            << u"bigcat88__pillow_heif/tests/images/Pug/PUG1.HEIC"_qs << LocationRemoval::Removed;
        QTest::newRow("iPhone 16, GPS time and date")
            << u"libvips__libvips/test/test-suite/images/apple-heic-gainmap.heic"_qs
            << LocationRemoval::Removed;
        QTest::newRow("Canon EOS R5, little-endian, GPS version only")
            << u"Exiv2__exiv2/test/data/Canon.HIF"_qs << LocationRemoval::Removed;
        QTest::newRow("Xiaomi, Interoperability IFD and IFD1")
            << u"bigcat88__pillow_heif/tests/images/heif_special/xiaomi.heic"_qs
            << LocationRemoval::Removed;
        QTest::newRow("Samsung, no GPS")
            << u"immich-app__test-assets/formats/motionphoto/samsung-one-ui-6.heic"_qs
            << LocationRemoval::NoneThere;
        QTest::newRow("Sony, no GPS, 38 KB maker note")
            << u"bigcat88__pillow_heif/tests/images/heif_other/cat.hif"_qs
            << LocationRemoval::NoneThere;
    }
    void realPhotos() {
        QFETCH(QString, file);
        QFETCH(LocationRemoval, expected);
        const QString corpus = qEnvironmentVariable("VELTRIA_CORPUS");
        if (corpus.isEmpty() || !QFileInfo(corpus).isDir())
            QSKIP("VELTRIA_CORPUS doesn't name the corpus folder; this test needs its photos.");
        const QByteArray exif = heifExifPayload(QDir(corpus).filePath(file));
        const std::optional<QStringList> entries = readExifEntries(exif);
        QVERIFY(entries);

        QByteArray block = exif;
        QCOMPARE(removeLocation(block), expected);
        QCOMPARE(block.size(), exif.size());
        const std::optional<QStringList> left = readExifEntries(block);
        QVERIFY(left);
        QStringList kept = *entries;
        const qsizetype removed = kept.removeIf(isLocation);
        QCOMPARE(*left, kept);
        if (expected == LocationRemoval::NoneThere) {
            QCOMPARE(removed, 0);
            QCOMPARE(block, exif);
            return;
        }
        QVERIFY(removed > 0);
        for (const QString &entry : *entries) {
            const QStringList fields = entry.split(u' ');
            if (fields[0] == u"GPS"_qs && (fields[1] == u"0002"_qs || fields[1] == u"0004"_qs))
                QVERIFY(!block.contains(QByteArray::fromHex(fields[4].toLatin1())));
        }
    }
};

QTEST_GUILESS_MAIN(TestExif)
#include "tst_exif.moc"
