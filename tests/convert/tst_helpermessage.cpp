#include "isolation/helpermessage.h"

#include <QTest>

using Kind = HelperMessage::Kind;

class TestHelperMessage : public QObject {
    Q_OBJECT

private slots:
    void linesReadBackAsTheyWereWritten_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("number");
        QTest::addColumn<qint64>("switches");
        QTest::addColumn<QByteArray>("text");

        QTest::newRow("a request") << int(Kind::Convert) << qint64(95) << qint64(0)
                                   << QByteArray("/home/me/Photos/IMG_0001.HEIC");
        QTest::newRow("a request with a switch on")
            << int(Kind::Convert) << qint64(95) << qint64(1) << QByteArray("/p/IMG_0001.HEIC");
        QTest::newRow("a path with blanks, a line break and percent signs")
            << int(Kind::Convert) << qint64(50) << qint64(0)
            << QByteArray("/tmp/a b\nc 100%25 %.heic");
        QTest::newRow("a path beyond ASCII") << int(Kind::Convert) << qint64(100) << qint64(0)
                                             << QString(u"C:\\Fotos\\Ünï 😀.heic"_qs).toUtf8();
        QTest::newRow("an empty path")
            << int(Kind::Convert) << qint64(90) << qint64(0) << QByteArray();
        QTest::newRow("taken") << int(Kind::Started) << qint64(0) << qint64(0) << QByteArray();
        QTest::newRow("no size") << int(Kind::Pixels) << qint64(0) << qint64(0) << QByteArray();
        QTest::newRow("the largest size")
            << int(Kind::Pixels) << qint64(999'999'999'999'999'999) << qint64(0) << QByteArray();
        QTest::newRow("written") << int(Kind::Written) << qint64(0) << qint64(0)
                                 << QByteArray("/home/me/Photos/IMG_0001_1.jpg");
        QTest::newRow("failed with any bytes") << int(Kind::Failed) << qint64(0) << qint64(0)
                                               << QByteArray("bad\xff\x01\0\r\n end", 12);
    }

    void linesReadBackAsTheyWereWritten() {
        QFETCH(int, kind);
        QFETCH(qint64, number);
        QFETCH(qint64, switches);
        QFETCH(QByteArray, text);
        const HelperMessage message{Kind(kind), number, text, switches};

        const QByteArray line = message.line();
        const std::optional<HelperMessage> read = HelperMessage::parse(line);

        QCOMPARE(line.count('\n'), 1);
        QVERIFY(line.endsWith('\n'));
        QVERIFY(read);
        QCOMPARE(int(read->kind), kind);
        QCOMPARE(read->number, number);
        QCOMPARE(read->switches, switches);
        QCOMPARE(read->text, text);
    }

    void requestsCarryTheOptions_data() {
        QTest::addColumn<ConversionOptions>("options");
        QTest::newRow("the default") << ConversionOptions{};
        QTest::newRow("the lowest quality") << ConversionOptions{50};
        QTest::newRow("the highest quality, without location") << ConversionOptions{100, true};
        QTest::newRow("HDR photos as SDR only") << ConversionOptions{90, false, false};
        QTest::newRow("without location, HDR photos as SDR only")
            << ConversionOptions{95, true, false};
    }

    void requestsCarryTheOptions() {
        QFETCH(ConversionOptions, options);
        const std::optional<HelperMessage> read =
            HelperMessage::parse(HelperMessage::convertRequest(u"/p/IMG.heic"_qs, options).line());
        QVERIFY(read);
        QCOMPARE(read->text, QByteArray("/p/IMG.heic"));
        QCOMPARE(requestedOptions(*read), std::optional(options));
    }

    void requestsTheProgramDoesNotSend_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("quality 0") << QByteArray("convert 0 0 a\n");
        QTest::newRow("quality 1") << QByteArray("convert 1 0 a\n");
        QTest::newRow("quality 49") << QByteArray("convert 49 0 a\n");
        QTest::newRow("quality 101") << QByteArray("convert 101 0 a\n");
        QTest::newRow("a switch the program doesn't know") << QByteArray("convert 90 4 a\n");
        QTest::newRow("a known switch beside one it doesn't know")
            << QByteArray("convert 90 6 a\n");
        QTest::newRow("not a request") << QByteArray("pixels 90\n");
    }

    void requestsTheProgramDoesNotSend() {
        QFETCH(QByteArray, line);
        const std::optional<HelperMessage> read = HelperMessage::parse(line);
        QVERIFY(read);
        QVERIFY(!requestedOptions(*read));
    }

    void otherLinesAreNoMessages_data() {
        QTest::addColumn<QByteArray>("line");

        QTest::newRow("empty") << QByteArray();
        QTest::newRow("a line break") << QByteArray("\n");
        QTest::newRow("an unknown word") << QByteArray("convertx 90 0 a\n");
        QTest::newRow("a word in capitals") << QByteArray("STARTED\n");
        QTest::newRow("a request without its path") << QByteArray("convert 90 0\n");
        QTest::newRow("a request without its switches") << QByteArray("convert 90 a\n");
        QTest::newRow("a request with a field too many") << QByteArray("convert 90 0 a b\n");
        QTest::newRow("two blanks") << QByteArray("failed  a\n");
        QTest::newRow("a blank at the end") << QByteArray("started \n");
        QTest::newRow("a carriage return") << QByteArray("pixels 12\r\n");
        QTest::newRow("a negative number") << QByteArray("pixels -1\n");
        QTest::newRow("a sign") << QByteArray("pixels +1\n");
        QTest::newRow("a hexadecimal number") << QByteArray("pixels 0x10\n");
        QTest::newRow("a number too long") << QByteArray("pixels 1234567890123456789\n");
        QTest::newRow("no number") << QByteArray("pixels\n");
        QTest::newRow("a character the encoding escapes") << QByteArray("written /tmp/a.jpg\n");
        QTest::newRow("a cut escape") << QByteArray("written a%4\n");
        QTest::newRow("an escape that isn't hexadecimal") << QByteArray("written a%G0\n");
        QTest::newRow("bytes beyond ASCII") << QByteArray("failed \xc3\x9c\n");
    }

    void otherLinesAreNoMessages() {
        QFETCH(QByteArray, line);
        QVERIFY(!HelperMessage::parse(line));
    }

    void readableText_data() {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<bool>("readable");

        QTest::newRow("ASCII") << QByteArray("Cannot open /tmp/a.heic: Permission denied") << true;
        QTest::newRow("beyond ASCII") << QString(u"Ünïcödé 写真 😀"_qs).toUtf8() << true;
        QTest::newRow("joined emoji") << QString(u"👨\u200d👩\u200d👧"_qs).toUtf8() << true;
        QTest::newRow("right to left") << QString(u"\u200fصورة.heic"_qs).toUtf8() << true;
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("a byte that is no UTF-8") << QByteArray("Error: \xff") << false;
        QTest::newRow("a cut sequence") << QByteArray("Error: \xc3") << false;
        QTest::newRow("an overlong sequence") << QByteArray("Error: \xc0\xaf") << false;
        QTest::newRow("an encoded surrogate") << QByteArray("Error: \xed\xa0\x80") << false;
        QTest::newRow("a zero byte") << QByteArray("Error\0 x", 8) << false;
        QTest::newRow("a line break") << QByteArray("two\nlines") << false;
        QTest::newRow("a tab") << QByteArray("a\tb") << false;
        QTest::newRow("an escape sequence") << QByteArray("\x1b[31mred") << false;
        QTest::newRow("a C1 control") << QByteArray("a\xc2\x85"
                                                    "b")
                                      << false;
        QTest::newRow("a line separator") << QByteArray("a\xe2\x80\xa8"
                                                        "b")
                                          << false;
        QTest::newRow("the replacement character") << QByteArray("a\xef\xbf\xbd") << false;
        QTest::newRow("an unassigned code point") << QByteArray("a\xcd\xb8") << false;
    }

    void readableText() {
        QFETCH(QByteArray, utf8);
        QFETCH(bool, readable);

        const std::optional<QString> text = ::readableText(utf8);

        QCOMPARE(text.has_value(), readable);
        if (readable)
            QCOMPARE(text->toUtf8(), utf8);
    }
};

QTEST_GUILESS_MAIN(TestHelperMessage)
#include "tst_helpermessage.moc"
