#include "exifblob.h"
#include "jpeg/exif.h"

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
};

QTEST_GUILESS_MAIN(TestExif)
#include "tst_exif.moc"
