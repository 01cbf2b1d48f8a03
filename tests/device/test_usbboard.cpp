#include "device/usbboard.h"
#include "support/devicefakes.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <limits>

using namespace jdl;
using jdl::testing::RecordingHidApi;

namespace {

// Builds a full-length report from its first bytes and fills the rest with zeros. The list may
// hold at most kReportBufferSize values; values above 127, such as 0xB5, keep their bit pattern in
// the char.
QByteArray report(std::initializer_list<int> bytes)
{
    QByteArray r(kReportBufferSize, '\0');
    int i = 0;
    for (int b : bytes)
        r[i++] = char(b);
    return r;
}

// A board bound to handle 7 of a recording HID layer, the console on.
struct Rig
{
    RecordingHidApi hid;
    // The board asks through the lambda instead of keeping a copy, so a test can switch the
    // console off in the middle of a request.
    bool on = true;
    UsbBoard board{hid, 7, [this] { return on; }};
    // The spies need the finished board, so they stand after it; members are built in the order
    // they are declared, and hid must likewise come before board.
    QSignalSpy panels{&board, &UsbBoard::panelText};
    QSignalSpy reads{&board, &UsbBoard::reportDecoded};

    Rig() { hid.addBoard(7, "Carte", "S7"); }

    // The board answers: the report is waiting and its notification comes.
    void reply(const QByteArray &r)
    {
        // The report is queued first because handleInputReport() fetches it from the HID layer.
        hid.inputReports.enqueue(r);
        board.handleInputReport();
    }
    // Texts sent to one panel, oldest first. Panel 3 shows the version and panel 6 the
    // temperature.
    QStringList texts(int panel) const
    {
        QStringList out;
        for (const QList<QVariant> &args : panels)
            if (args.at(0).toInt() == panel)
                out << args.at(1).toString();
        return out;
    }
};

} // namespace

class TestUsbBoard : public QObject
{
    Q_OBJECT
private slots:
    // The default locale belongs to the whole process, so a French row would otherwise change how
    // the next test reads and writes decimals.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void patternFromText_data();
    void patternFromText();
    void patternFromValue_data();
    void patternFromValue();
    void patternReportGoesToItsOwnDevice();
    void presenceAndName();
    void version_data();
    void version();
    void switchedOffSendsNothing();
    void temperature_data();
    void temperature();
    void otherCodeWhileTemperaturePending();
    void repliesAnswerOnlyTheRequestWaiting_data();
    void repliesAnswerOnlyTheRequestWaiting();
    void secondReportAfterOneSecond();
    void switchedOffDuringTheWait();
    void measurementNeedsBothRepliesOfTheRequest_data();
    void measurementNeedsBothRepliesOfTheRequest();
};

// Text is read with the default locale's decimal sign, halves go to the even neighbour (127,5 to
// 128 but 126.5 to 126), and the result is held within 0 to 255. Text that is no number gives 0.
void TestUsbBoard::patternFromText_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("sent");
    QTest::newRow("French half up to even") << "fr" << "127,5" << 128;
    QTest::newRow("English half down to even") << "en" << "126.5" << 126;
    QTest::newRow("whole") << "fr" << "37" << 37;
    QTest::newRow("above 255") << "fr" << "300" << 255;
    QTest::newRow("negative") << "en" << "-5" << 0;
    QTest::newRow("not a number") << "fr" << "abc" << 0;
    QTest::newRow("empty") << "fr" << "" << 0;
}

void TestUsbBoard::patternFromText()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(int, sent);
    QLocale::setDefault(QLocale(locale));
    Rig rig;
    // With 9 sent before, a row expecting 0 cannot pass on a buffer that was merely left at its
    // initial zeros.
    rig.board.sendPattern(lampPatternFromText(QStringLiteral("9")));   // something else first
    rig.board.sendPattern(lampPatternFromText(text));
    QCOMPARE(rig.hid.writes.size(), 2);
    // The value goes out twice, in bytes 2 and 3.
    QCOMPARE(rig.hid.writes.last(), report({0, 1, sent, sent}));
}

// Rounding and limits work together here: 254.5 goes to the even 254, while 255.5 would round to
// 256 and is held at 255.
void TestUsbBoard::patternFromValue_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("sent");
    QTest::newRow("255") << 255.0 << 255;
    QTest::newRow("254.5") << 254.5 << 254;
    QTest::newRow("255.5") << 255.5 << 255;
    QTest::newRow("-0.5") << -0.5 << 0;
    QTest::newRow("-1000") << -1000.0 << 0;
    // Far outside the range of int, where a conversion is undefined, so the limit has to be
    // applied while the value is still a double.
    QTest::newRow("1e12") << 1e12 << 255;
    // NaN compares false with every bound, so a plain range check does not settle it; the expected
    // result is 0.
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 0;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 255;
}

void TestUsbBoard::patternFromValue()
{
    QFETCH(double, value);
    QFETCH(int, sent);
    Rig rig;
    rig.board.sendPattern(lampPatternFromValue(value));
    QCOMPARE(rig.hid.writes, QList<QByteArray>{report({0, 1, sent, sent})});
}

// The lamp test's reports, to the board's own device even with another
// board present.
void TestUsbBoard::patternReportGoesToItsOwnDevice()
{
    Rig rig;
    rig.hid.addBoard(2, "Autre", "S2");
    rig.board.sendPattern(255);
    rig.board.sendPattern(0);
    QCOMPARE(rig.hid.writes, (QList<QByteArray>{report({0, 1, 255, 255}), report({0, 1, 0, 0})}));
    // The second board sits at the lower handle 2, so picking the first board found instead of the
    // bound handle would show here.
    QCOMPARE(rig.hid.writeHandles, (QList<int>{7, 7}));
}

void TestUsbBoard::presenceAndName()
{
    Rig rig;
    QVERIFY(rig.board.isPresent());
    QCOMPARE(rig.board.name(), QStringLiteral("Carte"));
    // The name is asked for again on each call, so a change at the device shows at once. Its bytes
    // are Latin-1: 0xE8 is è.
    rig.hid.devices[7].name = "Jeu de lumi\xE8re";
    QCOMPARE(rig.board.name(), QStringLiteral("Jeu de lumière"));
    // Gone, or another kind of device at its handle: not present.
    rig.hid.devices[7].productId = 1;
    QVERIFY(!rig.board.isPresent());
    rig.hid.devices.remove(7);
    QVERIFY(!rig.board.isPresent());
    // With no device at the handle, name() falls back to a fixed text.
    QCOMPARE(rig.board.name(), QStringLiteral("Carte USB"));
}

void TestUsbBoard::version_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("shown");
    QTest::newRow("reply") << report({0, 2, 3, 0}) << "Version PIC : 3.0";
    // Another command's reply is no answer: it is ignored, and the request
    // then goes unanswered.
    QTest::newRow("reply with code 4") << report({0, 4, 12}) << "Version PIC : pas de réponse";
    // Nothing comes: the panel says so, no version is made up.
    QTest::newRow("no reply") << QByteArray() << "Version PIC : pas de réponse";
}

// Runs one version request with its reply already queued, or with none, and waits for the single
// panel text. Rows without a valid answer last until the reply timeout has passed.
void TestUsbBoard::version()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, shown);
    Rig rig;
    // Puts 200 into bytes 2 and 3 of the board's buffer. The request then rewrites bytes 0 to 2,
    // so the 200 in byte 3 shows what it left alone.
    rig.board.sendPattern(200);
    if (!reply.isEmpty())
        rig.hid.inputReports.enqueue(reply);
    rig.board.requestFirmwareVersion();

    // Bytes 0..2 rebuilt; byte 3 keeps the last pattern.
    QCOMPARE(rig.hid.writes.last(), report({0, 2, 0, 200}));
    QCOMPARE(rig.hid.readHandles, QList<int>{7});
    // The request kind is set when the call returns; whether an answer is still due is asked
    // separately with awaitingReply().
    QCOMPARE(rig.board.pendingRequest(), int(UsbBoard::VersionRequest));
    // The extra second leaves room for the timeout itself to fire. Comparing the whole list also
    // rules out a second text in the panel.
    QTRY_COMPARE_WITH_TIMEOUT(rig.texts(3), QStringList{shown}, UsbBoard::kReplyTimeoutMs + 1000);
    QVERIFY(!rig.board.awaitingReply());
}

// A request made while the console is off must change nothing: no write, no read, no new wait, and
// the earlier temperature request stays the pending one.
void TestUsbBoard::switchedOffSendsNothing()
{
    Rig rig;
    rig.board.requestTemperature();
    QCOMPARE(rig.board.pendingRequest(), int(UsbBoard::TemperatureRequest));
    rig.on = false;
    // Removes the report of the first request, so that anything found later was sent after
    // switching off.
    rig.hid.writes.clear();

    rig.board.requestFirmwareVersion();
    rig.board.requestTemperature();
    QVERIFY(rig.hid.writes.isEmpty());
    QVERIFY(rig.hid.readHandles.isEmpty());
    QCOMPARE(rig.board.pendingRequest(), int(UsbBoard::TemperatureRequest));
    QCOMPARE(rig.board.temperatureWaits(), 1);   // only the first request
}

void TestUsbBoard::temperature_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<double>("celsius");
    QTest::newRow("French 23,5") << "fr" << 235 << 0 << "T: 23,5°C" << 23.5;
    QTest::newRow("English 23.5") << "en" << 235 << 0 << "T: 23,5°C" << 23.5;   // the interface is French
    QTest::newRow("high byte") << "fr" << 0 << 1 << "T: 25,6°C" << 25.6;
    QTest::newRow("largest") << "fr" << 255 << 255 << "T: 6553,5°C" << 6553.5;
    QTest::newRow("whole") << "fr" << 44 << 1 << "T: 30°C" << 30.0;
    QTest::newRow("zero") << "fr" << 0 << 0 << "T: 0°C" << 0.0;
}

void TestUsbBoard::temperature()
{
    QFETCH(QString, locale);
    QFETCH(int, low);
    QFETCH(int, high);
    QFETCH(QString, shown);
    QFETCH(double, celsius);
    QLocale::setDefault(QLocale(locale));
    Rig rig;
    rig.board.requestTemperature();
    QCOMPARE(rig.hid.writes, QList<QByteArray>{report({0, 3, 0})});

    rig.reply(report({0, 3, low}));
    // The low byte alone shows nothing; a text appears when the high byte has joined it.
    QVERIFY(rig.texts(6).isEmpty());
    // The high byte may not be answered earlier: a code-4 reply counts only after the code-4
    // report has gone out.
    QTRY_COMPARE_WITH_TIMEOUT(rig.hid.writes.size(), 2, 2000);   // the second report
    rig.reply(report({0, 4, high}));
    QCOMPARE(rig.texts(6), QStringList{shown});
    QCOMPARE(rig.board.measuredTemperature(), celsius);
    QCOMPARE(rig.texts(3), QStringList{});   // not in version mode
    // Every read ends with reportDecoded, carrying the temperature as it stands.
    QCOMPARE(rig.reads.count(), 2);
    // After the low byte the measured value is still the initial 0.0, so a half-finished
    // temperature never leaks into the signal.
    QCOMPARE(rig.reads.at(0).at(0).toDouble(), 0.0);
    QCOMPARE(rig.reads.at(1).at(0).toDouble(), celsius);
    QCOMPARE(rig.board.ignoredReports(), quint64(0));
}

// Completes a temperature of (100 + 256) / 10 = 35.6, then sends four further replies, two of them
// with temperature codes. None may alter the value or reach a panel.
void TestUsbBoard::otherCodeWhileTemperaturePending()
{
    Rig rig;
    rig.board.requestTemperature();
    rig.reply(report({0, 3, 100}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.hid.writes.size(), 2, 2000);
    rig.reply(report({0, 4, 1}));   // 35.6
    rig.panels.clear();
    rig.reads.clear();

    // Answered: whatever comes next answers nothing, and is read, ignored
    // and counted.
    rig.reply(report({0, 2, 9}));
    rig.reply(report({0, 1, 50}));
    rig.reply(report({0, 4, 0}));
    rig.reply(report({0, 3, 0}));
    QVERIFY(rig.panels.isEmpty());
    QCOMPARE(rig.board.measuredTemperature(), 35.6);
    // An ignored report still ends in reportDecoded, so both counters reach 4.
    QCOMPARE(rig.reads.count(), 4);
    QCOMPARE(rig.board.ignoredReports(), quint64(4));
}

// Reports that answer no request waiting, one row per kind: none shows in a
// panel or changes the buffer, each is counted; and the answers that count.
void TestUsbBoard::repliesAnswerOnlyTheRequestWaiting_data()
{
    QTest::addColumn<QString>("request");   // "", "version" or "temperature"
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("ignored");
    using Reports = QList<QByteArray>;
    QTest::newRow("no request: a version") << "" << Reports{report({0, 2, 5})} << QStringList{} << 1;
    // The garbage that once read as "T: 4632,8°C".
    QTest::newRow("no request: a temperature")
        << "" << Reports{report({0, 3, 0x50}), report({0, 4, 0xB5})} << QStringList{} << 2;
    QTest::newRow("version: another command") << "version" << Reports{report({0, 4, 12})} << QStringList{} << 1;
    // A single byte has no byte 1 to carry a command, even though its value is the version's code.
    QTest::newRow("version: one byte") << "version" << Reports{QByteArray(1, '\x02')} << QStringList{} << 1;
    // The command is right but the value in byte 2 is absent. Three bytes are the shortest answer,
    // as the row with 7.0 shows.
    QTest::newRow("version: two bytes") << "version" << Reports{QByteArray("\0\2", 2)} << QStringList{} << 1;
    QTest::newRow("version: empty") << "version" << Reports{QByteArray()} << QStringList{} << 1;
    QTest::newRow("version: three bytes answer")
        << "version" << Reports{QByteArray("\0\2\7", 3)} << QStringList{"3:Version PIC : 7.0"} << 0;
    // The first answer settles the request, so the second valid version finds nothing waiting and
    // is counted as ignored.
    QTest::newRow("version: answered once")
        << "version" << Reports{report({0, 2, 3}), report({0, 2, 4})} << QStringList{"3:Version PIC : 3.0"} << 1;
    QTest::newRow("temperature: a version") << "temperature" << Reports{report({0, 2, 9})} << QStringList{} << 1;
    QTest::newRow("temperature: high byte before its report")
        << "temperature" << Reports{report({0, 4, 1})} << QStringList{} << 1;
    // The first low byte is accepted and the second ignored, hence one ignored report out of two.
    QTest::newRow("temperature: low byte twice")
        << "temperature" << Reports{report({0, 3, 1}), report({0, 3, 2})} << QStringList{} << 1;
}

void TestUsbBoard::repliesAnswerOnlyTheRequestWaiting()
{
    QFETCH(QString, request);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QStringList, shown);
    QFETCH(int, ignored);
    Rig rig;
    // No row delivers a low byte followed by a valid high byte, so this spy has to stay empty
    // throughout.
    QSignalSpy measured(&rig.board, &UsbBoard::temperatureMeasured);
    // Leaves 0x42 in byte 3, which the requests do not rewrite. An ignored reply copied into the
    // buffer would replace it and be noticed.
    rig.board.sendPattern(0x42);
    if (request == QLatin1String("version"))
        rig.board.requestFirmwareVersion();
    else if (request == QLatin1String("temperature"))
        rig.board.requestTemperature();
    // Taken after the request, because building the request's report changes the buffer itself.
    const UsbBoard::ReportBuffer before = rig.board.reportBuffer();

    for (const QByteArray &r : replies)
        rig.reply(r);
    QStringList got;
    for (const QList<QVariant> &args : rig.panels)
        got << QStringLiteral("%1:%2").arg(args.at(0).toInt()).arg(args.at(1).toString());
    QCOMPARE(got, shown);
    QCOMPARE(rig.board.ignoredReports(), quint64(ignored));
    QCOMPARE(rig.reads.count(), replies.size());
    QVERIFY(measured.isEmpty());
    // An accepted reply does overwrite the buffer, so the comparison holds only for rows in which
    // all replies are ignored.
    if (replies.size() == ignored)
        QVERIFY(rig.board.reportBuffer() == before);   // ignored reports leave the buffer
}

// The code-4 report goes out about a second after the code-3 report, and a reply arriving in
// between does not bring it forward. It is built in the same buffer the reply was read into.
void TestUsbBoard::secondReportAfterOneSecond()
{
    QLocale::setDefault(QLocale(QLocale::French));
    Rig rig;
    QElapsedTimer clock;
    clock.start();
    rig.board.requestTemperature();
    QCOMPARE(rig.hid.writes.size(), 1);
    QCOMPARE(rig.board.temperatureWaits(), 1);

    // The reply to code 3 comes during the wait, with more bytes behind.
    qint64 replyAt = -1;
    QTimer::singleShot(100, &rig.board, [&] {
        replyAt = clock.elapsed();
        rig.reply(report({0, 3, 200, 0x5A, 1, 2, 3, 4, 5, 6}));
    });
    QTRY_COMPARE_WITH_TIMEOUT(rig.hid.writes.size(), 2, 1500);
    const qint64 sentAt = clock.elapsed();
    // Ten milliseconds of tolerance, since a timer may fire slightly before its nominal time.
    QVERIFY2(sentAt >= 990, qPrintable(QString::number(sentAt)));
    QVERIFY(replyAt >= 0 && replyAt < sentAt);
    QCOMPARE(rig.board.temperatureWaits(), 0);

    // Code 4 rebuilt over the reply: bytes 3..9 are the reply's.
    QCOMPARE(rig.hid.writes.last(), report({0, 4, 0, 0x5A, 1, 2, 3, 4, 5, 6}));
    rig.reply(report({0, 4, 0}));
    // Low 200 and high 0 give 20.0, shown without a decimal.
    QCOMPARE(rig.texts(6), QStringList{"T: 20°C"});
}

void TestUsbBoard::switchedOffDuringTheWait()
{
    Rig rig;
    rig.board.requestTemperature();
    rig.on = false;
    // The wait runs to its end even when the console is off; it is the second report that is then
    // left out.
    QTRY_COMPARE_WITH_TIMEOUT(rig.board.temperatureWaits(), 0, 1500);
    QCOMPARE(rig.hid.writes, QList<QByteArray>{report({0, 3, 0})});
    // Dropped without a word: the console let the board go.
    QVERIFY(!rig.board.awaitingReply());
    // Stays beyond the reply timeout to show that no "pas de réponse" text follows for the dropped
    // request.
    QTest::qWait(UsbBoard::kReplyTimeoutMs + 200);
    QVERIFY(rig.panels.isEmpty());
}

void TestUsbBoard::measurementNeedsBothRepliesOfTheRequest_data()
{
    // The script follows a temperature request: Ln / Hn the board answers
    // code 3 / code 4 with byte n, S the request's code-4 report goes out
    // (a second after code 3), T a new temperature request, V a version
    // request, W the request's wait for its answers runs out.
    QTest::addColumn<QString>("script");
    QTest::addColumn<QList<double>>("measured");
    QTest::addColumn<QString>("shown");
    // The second H0 comes after the measurement is complete and must not report it again.
    QTest::newRow("both replies, the high one repeated")
        << "L235 S H0 H0" << QList<double>{23.5} << "T: 23,5°C";
    // The early H0 is ignored and H1 counts: (235 + 256) / 10 = 49.1.
    QTest::newRow("a high reply before its report is not the request's")
        << "L235 H0 S H1" << QList<double>{49.1} << "T: 49,1°C";
    // The second request gets no reply to code 3: its high byte alone is
    // no temperature, and the panel says no answer came.
    QTest::newRow("no fresh low byte")
        << "L100 S H0 T S H1 W" << QList<double>{10.0} << "T: pas de réponse";
    QTest::newRow("no answer at all") << "S W" << QList<double>{} << "T: pas de réponse";
    // A slow board: its low byte after the second report still counts.
    QTest::newRow("low byte after the second report") << "S L235 H0" << QList<double>{23.5} << "T: 23,5°C";
    // A version request in between: its replies are versions, not temperatures.
    QTest::newRow("version request in between")
        << "L235 V S H0" << QList<double>{} << "";
}

// Plays the script step by step and compares every completed measurement, but only the last text
// in the temperature panel, since a row may show an earlier value before its final message.
void TestUsbBoard::measurementNeedsBothRepliesOfTheRequest()
{
    QFETCH(QString, script);
    QFETCH(QList<double>, measured);
    QFETCH(QString, shown);
    QLocale::setDefault(QLocale(QLocale::French));
    Rig rig;
    QSignalSpy completed(&rig.board, &UsbBoard::temperatureMeasured);
    // Counts the code-4 reports sent so far, leaving out the code-3, version and pattern reports.
    auto highReports = [&rig] {
        int n = 0;
        for (const QByteArray &w : rig.hid.writes)
            n += w.at(1) == UsbBoard::TemperatureHighCommand;
        return n;
    };

    rig.board.requestTemperature();
    for (const QString &step : script.split(QLatin1Char(' '))) {
        // Steps without a number, such as S or W, give 0 here and do not use it.
        const int byte = step.mid(1).toInt();
        switch (step.at(0).toLatin1()) {
        case 'L': rig.reply(report({0, 3, byte})); break;
        case 'H': rig.reply(report({0, 4, byte})); break;
        case 'T': rig.board.requestTemperature(); break;
        case 'V': rig.board.requestFirmwareVersion(); break;
        case 'W':
            QTRY_VERIFY_WITH_TIMEOUT(!rig.board.awaitingReply(), UsbBoard::kReplyTimeoutMs + 1000);
            break;
        case 'S': {
            // The count is taken before waiting, so S has to come in the script before the report
            // is due. L, H, T and V do not run the event loop, so they cannot let it slip out
            // early.
            const int before = highReports();
            QTRY_COMPARE_WITH_TIMEOUT(highReports(), before + 1, 2000);
            break;
        }
        // An unknown letter fails the row, so a mistyped script is not silently skipped.
        default: QFAIL(qPrintable(step));
        }
    }

    QList<double> got;
    for (const QList<QVariant> &args : completed)
        got << args.at(0).toDouble();
    QCOMPARE(got, measured);
    const QStringList texts = rig.texts(6);
    // An empty expected text means that panel 6 received nothing at all.
    QCOMPARE(texts.isEmpty() ? QString() : texts.last(), shown);
}

QTEST_GUILESS_MAIN(TestUsbBoard)
#include "test_usbboard.moc"
