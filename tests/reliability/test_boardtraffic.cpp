// The board's side of the link in bad shape: input reports of any length, a
// flood of them, and the board pulled out (during a stalled write, during
// the temperature wait, during a sequence) and plugged back, with the
// console on.

#include "animation/animationbuttons.h"
#include "device/boardwatcher.h"
#include "device/usbboard.h"
#include "backend/consolebackend.h"
#include "console/faderbank.h"
#include "device/hidlibrary.h"
#include "console/lampdriver.h"
#include "reliabilityrig.h"
#include "backend/consoleparts.h"
#include "animation/sequenceplayer.h"
#include "device/virtualboard.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <type_traits>

using namespace jdl;
using namespace jdl::reliability;

namespace {

// Lets the library hand out its queued notifications.
void settle(int turns = 200)
{
    for (int i = 0; i < turns; ++i)
        QCoreApplication::processEvents();
}

template <typename Backend>
struct Rig
{
    QTemporaryDir folder;
    HidLibrary lib;
    Backend *board = new Backend;
    ScriptedDialogs dialogs;
    RecordingOpener opener;
    ConsoleParts parts{lib, dialogs, opener, folder.path()};
    ConsoleBackend console{parts};

    Rig()
    {
        if constexpr (std::is_same_v<Backend, VirtualBoard>)
            board->plug();
        lib.addBackend(board);
        lib.start();
        console.start();
        console.desk()->toggleSwitch();
    }
    QString panel(int n) { return console.status()->panelText(n); }
};

} // namespace

class TestBoardTraffic : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::French, QLocale::France)); }
    void reportLengths_data();
    void reportLengths();
    void floodKeepsTheNewest();
    void closingWhileOnPutsTheLampsOut();
    void closingWithAStalledBoardIsBounded();
    void unplugDuringAStalledWrite();
    void unplugDuringTheTemperatureWait();
    void unplugDuringASequence();
};

// A version request waits; replies of every length come. Shorter than a
// reply (report number, command, data) is ignored and leaves the buffer;
// longer than the buffer is cut to it.
void TestBoardTraffic::reportLengths_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<QString>("panel3");

    // The buffer holds 0, 2, 0, 7 (the request over the last lamp report)
    // before the read.
    const QByteArray untouched("\0\2\0\7\0\0\0\0\0\0", 10);
    QByteArray long64;
    for (int i = 0; i < 64; ++i)
        long64.append(char(100 + i));
    long64[0] = 0;
    long64[1] = 2;
    QTest::newRow("0 bytes") << QByteArray() << untouched << "Version PIC :";
    QTest::newRow("1 byte") << QByteArray("\x09") << untouched << "Version PIC :";
    QTest::newRow("2 bytes") << QByteArray("\0\2", 2) << untouched << "Version PIC :";
    QTest::newRow("9 bytes") << QByteArray("\0\2\x2A\3\4\5\6\7\x08", 9)
                             << QByteArray("\0\2\x2A\3\4\5\6\7\x08\0", 10) << "Version PIC : 42.0";
    QTest::newRow("10 bytes") << QByteArray("\0\2\xFF\3\4\5\6\7\x08\x09", 10)
                              << QByteArray("\0\2\xFF\3\4\5\6\7\x08\x09", 10) << "Version PIC : 255.0";
    QTest::newRow("64 bytes") << long64 << long64.left(10) << "Version PIC : 102.0";
}

void TestBoardTraffic::reportLengths()
{
    QFETCH(QByteArray, report);
    Rig<ScriptedBackend> rig;
    settle();
    QCOMPARE(rig.parts.boardWatcher().boardHandle(), 1);
    rig.parts.driver().disableFlasher();
    rig.parts.board().sendPattern(7);
    rig.console.boards()->requestFirmwareVersion();
    QSignalSpy reads(&rig.parts.board(), &UsbBoard::reportDecoded);

    rig.board->send(report);
    settle();
    QCOMPARE(reads.size(), 1);
    const UsbBoard::ReportBuffer &buf = rig.parts.board().reportBuffer();
    QTEST(QByteArray(reinterpret_cast<const char *>(buf.data()), int(buf.size())), "buffer");
    QTEST(rig.panel(3), "panel3");
    QVERIFY(rig.console.desk()->isSwitchedOn());
}

// A flood of version replies, far more than the console reads before the
// loop turns: the library keeps the newest, the one request waiting takes
// the first of them and every other is ignored and counted.
void TestBoardTraffic::floodKeepsTheNewest()
{
    Rig<ScriptedBackend> rig;
    settle();
    rig.parts.driver().disableFlasher();
    QStringList shown;
    connect(rig.console.status(), &StatusFacet::panelTextChanged, this, [&shown](int panel, const QString &text) {
        if (panel == 3)
            shown << text;
    });
    QSignalSpy reads(&rig.parts.board(), &UsbBoard::reportDecoded);
    rig.console.boards()->requestFirmwareVersion();

    for (int i = 0; i < 1000; ++i)
        rig.board->send(QByteArray("\0\2", 2) + char(i % 256) + char(i / 256));
    settle(1000);

    const int kept = HidLibrary::kInputQueueLimit;
    QCOMPARE(reads.size(), kept);
    QCOMPARE(shown, QStringList{QStringLiteral("Version PIC : %1.0").arg((1000 - kept) % 256)});
    QCOMPARE(rig.parts.board().ignoredReports(), quint64(kept - 1));
}

// Closing the window while on puts the lamps out before the program ends.
void TestBoardTraffic::closingWhileOnPutsTheLampsOut()
{
    Rig<VirtualBoard> rig;
    QTRY_COMPARE(rig.panel(5), QStringLiteral("Carte détectée "));
    rig.console.desk()->toggleLampTest();   // every output lit
    QTRY_COMPARE(rig.board->lastOutput(), quint8(255));

    rig.console.shutdown();
    // Waited for: no event loop turn needed.
    QCOMPARE(rig.board->lastOutput(), quint8(0));
}

// A stalled board holds neither the close nor the end of the program.
void TestBoardTraffic::closingWithAStalledBoardIsBounded()
{
    QElapsedTimer clock;
    {
        Rig<VirtualBoard> rig;
        QTRY_COMPARE(rig.panel(5), QStringLiteral("Carte détectée "));
        rig.board->setWriteDelay(10000);
        QTest::qWait(100);   // the flasher's next write is now stalled
        clock.start();
        rig.console.shutdown();
        QVERIFY2(clock.elapsed() < DeskFacet::kCloseFlushMs + 300, qPrintable(QString::number(clock.elapsed())));
    }
    QVERIFY2(clock.elapsed() < DeskFacet::kCloseFlushMs + 1000, qPrintable(QString::number(clock.elapsed())));
}

void TestBoardTraffic::unplugDuringAStalledWrite()
{
    Rig<VirtualBoard> rig;
    QTRY_COMPARE(rig.panel(5), QStringLiteral("Carte détectée "));
    QTRY_VERIFY(rig.board->reportsReceived() > 0);

    rig.board->setWriteDelay(2000);
    const quint64 before = rig.board->reportsReceived();
    QTRY_VERIFY(rig.board->reportsReceived() > before);   // the next write is now stalled
    QElapsedTimer clock;
    clock.start();
    rig.board->unplug();
    QVERIFY2(clock.elapsed() < 1000, "pulling the board must end a stalled write");
    QTRY_COMPARE(rig.panel(5), QStringLiteral("Carte déconnectée "));
    QCOMPARE(rig.panel(1), QStringLiteral(" Connectez la carte (PIC18F4550)"));
    QVERIFY(rig.console.desk()->isSwitchedOn());
    QVERIFY(rig.parts.driver().flasherEnabled());

    rig.board->setWriteDelay(0);
    rig.board->plug();
    QTRY_COMPARE(rig.panel(5), QStringLiteral("Carte détectée "));
    const quint64 replugged = rig.board->reportsReceived();
    QTRY_VERIFY(rig.board->reportsReceived() > replugged + 10);   // the flasher reaches it again
}

void TestBoardTraffic::unplugDuringTheTemperatureWait()
{
    Rig<VirtualBoard> rig;
    QTRY_COMPARE(rig.panel(5), QStringLiteral("Carte détectée "));
    rig.board->setTemperature(235);
    QPointer<UsbBoard> first = &rig.parts.board();

    rig.console.boards()->requestTemperature();
    QCOMPARE(first->temperatureWaits(), 1);
    rig.board->unplug();
    QTRY_COMPARE(rig.panel(5), QStringLiteral("Carte déconnectée "));
    QTRY_COMPARE_WITH_TIMEOUT(first->temperatureWaits(), 0, 3000);   // the second report went nowhere
    QCOMPARE(rig.panel(6), QString());

    // Plugged back, the board is a new device with a board of its own.
    rig.board->plug();
    QTRY_COMPARE(rig.panel(5), QStringLiteral("Carte détectée "));
    QVERIFY(first.isNull());
    rig.console.boards()->requestTemperature();
    QTRY_COMPARE_WITH_TIMEOUT(rig.panel(6), QStringLiteral("T: 23,5°C"), 5000);
    QCOMPARE(rig.console.temperature()->measuredTemperature(), 23.5);
}

void TestBoardTraffic::unplugDuringASequence()
{
    Rig<VirtualBoard> rig;
    QTRY_COMPARE(rig.panel(5), QStringLiteral("Carte détectée "));
    const QString folder = rig.folder.path();
    writeBytes(QDir(folder).filePath(QStringLiteral("cycle_1.txt")),
               "2980\r\n2540\r\n2100\r\n1660\r\n1220\r\n1660\r\n2100\r\n2540\r\n1920\r\n");
    writeBytes(QDir(folder).filePath(QStringLiteral("seq.txt")), "Chennillard\r\ncycle_1\r\nEND\r\n");
    rig.dialogs.sequenceAnswer = QDir(folder).filePath(QStringLiteral("seq.txt"));
    qint64 now = 1;
    SequencePlayer &sequence = rig.parts.sequence();
    sequence.setClock([&now] { return now; });
    rig.parts.buttons().click(AnimationButtons::PlaySequence);
    QVERIFY(sequence.isRunning());
    QVERIFY(rig.parts.driver().playerEnabled());

    rig.board->unplug();
    QTRY_COMPARE(rig.panel(5), QStringLiteral("Carte déconnectée "));
    now += 5000;
    sequence.poll();   // the cycle step, with the board away
    QCOMPARE(sequence.currentStep(), QStringLiteral("cycle_1"));
    QCOMPARE(rig.console.desk()->knobTop(0), 2980);

    rig.board->plug();
    QTRY_COMPARE(rig.panel(5), QStringLiteral("Carte détectée "));
    const quint64 replugged = rig.board->reportsReceived();
    QTRY_VERIFY(rig.board->reportsReceived() > replugged + 10);
    QVERIFY(sequence.isRunning());
    QVERIFY(rig.console.desk()->isSwitchedOn());

    // Switching off still ends the sequence at its next step.
    rig.console.desk()->toggleSwitch();
    now += 5000;
    sequence.poll();
    QVERIFY(!sequence.isRunning());
}

QTEST_GUILESS_MAIN(TestBoardTraffic)
#include "test_boardtraffic.moc"
