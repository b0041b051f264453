#include "batch/batchtexts.h"

#include <QTest>

class TestBatchTexts : public QObject {
    Q_OBJECT

private slots:
    void folderLine_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("shown");
        const QString fifty = u"/home/user/"_qs + QString(39, u'x');
        QTest::newRow("short") << u"/home/user"_qs << u"/home/user"_qs;
        QTest::newRow("exactly 50") << fifty << fifty;
        QTest::newRow("51 cut to 50") << fifty + u'y' << u"..."_qs + fifty.right(46) + u'y';
        // Each emoji is one code point but two UTF-16 units: the cut must not split one.
        const QString emoji = u"📷"_qs;
        QString wide;
        for (int i = 0; i < 51; ++i)
            wide += emoji;
        QString tail;
        for (int i = 0; i < 47; ++i)
            tail += emoji;
        QTest::newRow("51 emoji") << wide << u"..."_qs + tail;
    }
    void folderLine() {
        QFETCH(QString, folder);
        QFETCH(QString, shown);
        QCOMPARE(folderDisplayText(folder), shown);
        QVERIFY(folderDisplayText(folder).toUcs4().size() <= 50);
    }

    void convertingStatus() { QCOMPARE(convertingStatusText(1, 5), u"Converting 2 of 5..."_qs); }

    void outcome_data() {
        QTest::addColumn<int>("converted");
        QTest::addColumn<QStringList>("failures");
        QTest::addColumn<bool>("removeLocation");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        const QString successText = u"Converted 3 photo(s) to JPG at 60% quality.\n\nFiles saved "
                                    u"in the same folder as originals."_qs;
        const QStringList twoFailures{u"a.heic: bad"_qs, u"b.heic: worse"_qs};
        QTest::newRow("all converted")
            << 3 << QStringList{} << false << int(BatchOutcome::Kind::Success)
            << u"✅ Successfully converted 3 photo(s) at 60% quality!"_qs << u"Success!"_qs
            << successText;
        QTest::newRow("all converted without location")
            << 3 << QStringList{} << true << int(BatchOutcome::Kind::Success)
            << u"✅ Successfully converted 3 photo(s) at 60% quality! Location removed."_qs
            << u"Success!"_qs << successText;
        QTest::newRow("some failed")
            << 3 << twoFailures << false << int(BatchOutcome::Kind::PartialSuccess)
            << u"⚠️ Converted 3, 2 failed."_qs << u"Partial Success"_qs
            << u"Converted 3 photo(s).\n2 failed."_qs;
        QTest::newRow("some failed, some without location")
            << 3 << twoFailures << true << int(BatchOutcome::Kind::PartialSuccess)
            << u"⚠️ Converted 3, 2 failed. Location removed."_qs << u"Partial Success"_qs
            << u"Converted 3 photo(s).\n2 failed."_qs;
        QTest::newRow("all failed") << 0 << twoFailures << true << int(BatchOutcome::Kind::Failed)
                                    << u"❌ Conversion failed."_qs << u"Failed"_qs
                                    << u"Could not convert photos.\na.heic: bad"_qs;
    }
    void outcome() {
        QFETCH(int, converted);
        QFETCH(QStringList, failures);
        QFETCH(bool, removeLocation);
        QFETCH(int, kind);
        QFETCH(QString, status);
        QFETCH(QString, title);
        QFETCH(QString, text);
        const BatchOutcome outcome = batchOutcome(converted, failures, {60, removeLocation});
        QCOMPARE(int(outcome.kind), kind);
        QCOMPARE(outcome.statusText, status);
        QCOMPARE(outcome.boxTitle, title);
        QCOMPARE(outcome.boxText, text);
    }

    void failureEntry() {
        QCOMPARE(failureText(u"IMG_1.heic"_qs, u"Invalid input"_qs),
                 u"IMG_1.heic: Invalid input"_qs);
    }
};

QTEST_GUILESS_MAIN(TestBatchTexts)
#include "tst_batchtexts.moc"
