#include "loadingsplash.h"
#include "resourcepaths.h"
#include "windowicon.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

namespace {

enum class Ico { None, Red, Green, Broken };

void placeIco(const QString &folder, Ico ico) {
    const QString path = QDir(folder).filePath(ICON_FALLBACK_FILE_NAME.toString());
    if (ico == Ico::Red || ico == Ico::Green) {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(ico == Ico::Red ? Qt::red : Qt::green);
        QVERIFY(image.save(path, "ICO"));
    } else if (ico == Ico::Broken) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromHex("00000100010010100000")); // an icon header, then nothing
    }
}

QByteArray embeddedPng() {
    return QByteArray::fromBase64(QByteArray(ICON_DATA));
}

QList<int> iconSides(const QIcon &icon) {
    QList<int> sides;
    for (const QSize size : icon.availableSizes()) {
        if (size.width() != size.height())
            return {};
        sides << size.width();
    }
    std::sort(sides.begin(), sides.end());
    return sides;
}

} // namespace

class TestWindowIcon : public QObject {
    Q_OBJECT

private slots:
    void embeddedIconIsA48PixelRgbaPng() {
        const QByteArray png = embeddedPng();
        QVERIFY(png.startsWith("\x89PNG"));
        const QImage image = QImage::fromData(png, "PNG");
        QCOMPARE(image.size(), QSize(48, 48));
        QVERIFY(image.hasAlphaChannel());
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0); // rounded corners are transparent
    }

    void embeddedIconInFourSizes() {
        QString diagnostics;
        QTextStream out(&diagnostics);
        const QIcon icon = loadWindowIcon(out);
        QCOMPARE(diagnostics, QString());
        QCOMPARE(iconSides(icon), (QList<int>{16, 32, 48, 64}));
        // The 48-pixel picture is the artwork itself, not resampled.
        const QImage original = QImage::fromData(embeddedPng(), "PNG")
                                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(icon.pixmap(48).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 original);
        // Resampled sizes keep the opaque gold field around the emblem.
        for (const int side : {16, 32, 64}) {
            const QColor field = icon.pixmap(side).toImage().pixelColor(side / 4, side / 4);
            QVERIFY2(field.red() > field.blue() + 60 && field.alpha() == 255,
                     qPrintable(field.name(QColor::HexArgb)));
        }
    }

    void fallback_data() {
        QTest::addColumn<QByteArray>("iconData");
        QTest::addColumn<Ico>("inExe");
        QTest::addColumn<Ico>("inWork");
        QTest::addColumn<QColor>("shown"); // invalid: the toolkit's default icon
        QTest::addColumn<bool>("fallbackError");
        const QByteArray good = QByteArray(ICON_DATA);
        QByteArray badCharacter = good;
        badCharacter[40] = '*';
        const QByteArray truncated = embeddedPng().left(300).toBase64();
        const QByteArray notPng = QByteArray("GIF89a, not a PNG at all").toBase64();

        QTest::newRow("bad base64: exe folder's preferred")
            << badCharacter << Ico::Red << Ico::Green << QColor(Qt::red) << false;
        QTest::newRow("truncated PNG: working folder's when alone")
            << truncated << Ico::None << Ico::Green << QColor(Qt::green) << false;
        QTest::newRow("not a PNG: broken .ico stops the search")
            << notPng << Ico::Broken << Ico::Green << QColor() << true;
        QTest::newRow("empty data, no .ico anywhere")
            << QByteArray() << Ico::None << Ico::None << QColor() << false;
    }
    void fallback() {
        QFETCH(QByteArray, iconData);
        QFETCH(Ico, inExe);
        QFETCH(Ico, inWork);
        QFETCH(QColor, shown);
        QFETCH(bool, fallbackError);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString exeFolder = dir.filePath(u"exe"_qs);
        const QString workFolder = dir.filePath(u"work"_qs);
        QVERIFY(QDir().mkpath(exeFolder) && QDir().mkpath(workFolder));
        placeIco(exeFolder, inExe);
        placeIco(workFolder, inWork);
        const QString startFolder = QDir::currentPath();
        QVERIFY(QDir::setCurrent(workFolder));
        const auto restore = qScopeGuard([&] { QDir::setCurrent(startFolder); });

        QString diagnostics;
        QTextStream out(&diagnostics);
        const QIcon icon = loadWindowIcon(
            out, iconData, sideFileCandidates(ICON_FALLBACK_FILE_NAME, exeFolder, exeFolder));

        const QStringList lines = diagnostics.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), fallbackError ? 2 : 1);
        QVERIFY2(lines[0].startsWith(u"Icon error: "_qs) && lines[0].size() > 12,
                 qPrintable(lines[0]));
        if (fallbackError)
            QVERIFY2(lines[1].startsWith(u"Icon fallback error: "_qs) &&
                         lines[1].contains(ICON_FALLBACK_FILE_NAME),
                     qPrintable(lines[1]));
        if (!shown.isValid()) {
            QVERIFY(icon.isNull());
            return;
        }
        QCOMPARE(icon.pixmap(16).toImage().pixelColor(8, 8), shown);
    }

    void unknownFolderIsAFallbackError() {
        QString diagnostics;
        QTextStream out(&diagnostics);
        const QIcon icon = loadWindowIcon(out, QByteArray("%%%"),
                                          sideFileCandidates(ICON_FALLBACK_FILE_NAME, {}, {}));
        QVERIFY(icon.isNull());
        const QStringList lines = diagnostics.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[1].startsWith(u"Icon fallback error: "_qs));
    }

    void laterWindowsCarryTheIcon() {
        QString diagnostics;
        QTextStream out(&diagnostics);
        QApplication::setWindowIcon(loadWindowIcon(out));
        const LoadingSplash splash(nullptr, {});
        QCOMPARE(iconSides(splash.windowIcon()), (QList<int>{16, 32, 48, 64}));
        QApplication::setWindowIcon(QIcon());
    }
};

QTEST_MAIN(TestWindowIcon)
#include "tst_windowicon.moc"
