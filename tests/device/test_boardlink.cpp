/*
 * Tests the board connection in two halves, both on a RecordingHidApi. HidDllInterface is given
 * raw notification codes, and the handler calls it makes are compared as text, before, during and
 * after attachment. BoardLink is driven straight through OnPlugged, OnUnplugged and OnChanged, and
 * is judged by its panelText signals, the handle it holds and the read-notify switches it
 * requests. Nothing here waits for an event loop: each result is compared right after the call.
 */
#include "device/boardlink.h"
#include "device/hiddllinterface.h"
#include "recordinghidapi.h"

#include <QSignalSpy>
#include <QTest>

using namespace jdl;

namespace {

// Keeps the calls as text in arrival order, so one list comparison checks which handler ran, its
// handle and that nothing else ran.
class RecordingHandlers : public BoardHandlers
{
public:
    QStringList calls;
    void OnPlugged(int h) override { calls << QStringLiteral("plugged %1").arg(h); }
    void OnUnplugged(int h) override { calls << QStringLiteral("unplugged %1").arg(h); }
    void OnChanged() override { calls << QStringLiteral("changed"); }
    void OnRead(int h) override { calls << QStringLiteral("read %1").arg(h); }
};

// The panel texts a spy has seen, as "panel:text".
QStringList panelTexts(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out << QStringLiteral("%1:%2").arg(args.at(0).toInt()).arg(args.at(1).toString());
    return out;
}

} // namespace

class TestBoardLink : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs this with dispatch() by the _data suffix and runs that test once per row.
    void dispatch_data();
    void dispatch();
    void attachAndDetach();
    void otherDeviceChangesNothing();
    void boardPluggedRemovedPluggedAgain();
    void serialShorterThanName();
    void changedSwitchesReadNotifyOnForTheBoard();
};

void TestBoardLink::dispatch_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("plugged") << 1 << QStringList{"plugged 42"};
    QTest::newRow("removed") << 2 << QStringList{"unplugged 42"};
    // OnChanged takes no handle, so the 42 passed with the code does not show up here.
    QTest::newRow("changed") << 3 << QStringList{"changed"};
    QTest::newRow("read") << 4 << QStringList{"read 42"};
    // 0 and 5 lie just outside the handled codes 1 to 4 and must reach no handler.
    QTest::newRow("code 0") << 0 << QStringList{};
    QTest::newRow("code 5") << 5 << QStringList{};
}

void TestBoardLink::dispatch()
{
    QFETCH(int, code);
    QFETCH(QStringList, calls);
    RecordingHidApi hid;
    RecordingHandlers handlers;
    HidDllInterface link(hid, handlers);
    // Needed first: an interface that was never attached dispatches nothing, and the rows
    // expecting a call would fail.
    link.AttachHid();
    link.hidEvent(code, 42);
    QCOMPARE(handlers.calls, calls);
}

void TestBoardLink::attachAndDetach()
{
    RecordingHidApi hid;
    RecordingHandlers handlers;
    HidDllInterface link(hid, handlers);

    // Before any attach: detaching is harmless and nothing is dispatched.
    link.DetachHid();
    link.hidEvent(HidPlugged, 1);
    QVERIFY(handlers.calls.isEmpty());
    QCOMPARE(link.hookedWindow(), nullptr);

    QVERIFY(link.AttachHid());
    QCOMPARE(hid.connectCalls, 1);
    QCOMPARE(hid.connectedTo, static_cast<HidEventTarget *>(&link));
    QCOMPARE(link.hookedWindow(), static_cast<HidEventTarget *>(&link));
    link.hidEvent(HidRemoved, 3);
    QCOMPARE(handlers.calls, QStringList{"unplugged 3"});

    // Detached twice ("Quitter" then closing): the second one changes
    // nothing, and a notification still queued is not dispatched.
    link.DetachHid();
    link.DetachHid();
    QVERIFY(!link.attached());
    // The hooked window outlives the detach, so attached() is what tells whether notifications are
    // heard, not this pointer.
    QCOMPARE(link.hookedWindow(), static_cast<HidEventTarget *>(&link));
    link.hidEvent(HidReadWaiting, 3);
    QCOMPARE(handlers.calls, QStringList{"unplugged 3"});

    // Attached again, it dispatches again.
    link.AttachHid();
    QCOMPARE(hid.connectCalls, 2);
    link.hidEvent(HidChanged, 0);
    QCOMPARE(handlers.calls, (QStringList{"unplugged 3", "changed"}));
}

void TestBoardLink::otherDeviceChangesNothing()
{
    RecordingHidApi hid;
    hid.addBoard(5, "Light board", "1234");
    // Each near miss shares one id with the board: 8 the vendor, 9 the product. Handle 123 is not
    // in the table, so both its ids read as 0.
    hid.devices.insert(8, {kBoardVendorId, 0x9999, "Mouse", "77"});
    hid.devices.insert(9, {0x046d, kBoardProductId, "Keyboard", "88"});
    BoardLink board(hid);
    board.OnPlugged(5);
    // Created after the board is plugged, so the board's own texts stay out of the zero count
    // below.
    QSignalSpy spy(&board, &BoardLink::panelText);

    for (int handle : {8, 9, 123}) {
        board.OnPlugged(handle);
        board.OnUnplugged(handle);
    }
    QCOMPARE(spy.count(), 0);
    QCOMPARE(board.DeviceHandle(), 5);
}

void TestBoardLink::boardPluggedRemovedPluggedAgain()
{
    RecordingHidApi hid;
    hid.addBoard(3, "Carte lumi\xE8re", "A0001");   // Windows-1252 "è"
    BoardLink board(hid);
    QCOMPARE(board.DeviceHandle(), 0);
    QSignalSpy spy(&board, &BoardLink::panelText);

    board.OnPlugged(3);
    QCOMPARE(board.DeviceHandle(), 3);
    board.OnUnplugged(3);
    QCOMPARE(board.DeviceHandle(), 3);   // kept after removal
    // Handle 3 stays in the table, so a search by ids would still return 3. Getting 6 and "A0002"
    // shows that the notified handle is the one used.
    hid.addBoard(6, "Carte lumi\xE8re", "A0002");
    board.OnPlugged(6);
    QCOMPARE(board.DeviceHandle(), 6);

    // Plugging writes panels 5, 1, 2 and unplugging writes 1, 2, 5. The order and the spaces
    // inside the texts are part of the comparison.
    QCOMPARE(panelTexts(spy), (QStringList{
        "5:Carte détectée ", "1:Carte lumière", "2: A0001",
        "1: Connectez la carte (PIC18F4550)", "2:???", "5:Carte déconnectée ",
        "5:Carte détectée ", "1:Carte lumière", "2: A0002"}));
}

void TestBoardLink::serialShorterThanName()
{
    RecordingHidApi hid;
    // A 16-character name fills the buffer; the serial number is written
    // over its start, and only the serial number shows.
    hid.addBoard(2, "PIC18F4550 board", "S7");
    BoardLink board(hid);
    QSignalSpy spy(&board, &BoardLink::panelText);
    board.OnPlugged(2);
    QCOMPARE(panelTexts(spy), (QStringList{"5:Carte détectée ", "1:PIC18F4550 board", "2: S7"}));

    // A serial number is read into at most 7 bytes, its zero included.
    hid.addBoard(4, "B", "123456789");
    // Drops the first board's three texts, so the list below holds those of handle 4 alone.
    spy.clear();
    board.OnPlugged(4);
    QCOMPARE(panelTexts(spy), (QStringList{"5:Carte détectée ", "1:B", "2: 123456"}));
}

void TestBoardLink::changedSwitchesReadNotifyOnForTheBoard()
{
    RecordingHidApi hid;
    // Handle 1 sorts ahead of the board, so switching on whichever device comes first would record
    // 1 instead of 7.
    hid.devices.insert(1, {0x046d, 0xc52b, "Receiver", "1"});
    hid.addBoard(7, "Light board", "1234");
    BoardLink board(hid);
    // No OnPlugged came before, so handle 7 has to be found from the device table.
    board.OnChanged();
    QCOMPARE(hid.readNotify, (QList<QPair<int, bool>>{{7, true}}));
}

// No GUI application is needed, since panel texts are plain signals here. The moc file is included
// because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestBoardLink)
#include "test_boardlink.moc"
