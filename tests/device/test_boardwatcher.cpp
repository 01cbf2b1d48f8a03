#include "device/boardwatcher.h"
#include "device/usbboard.h"
#include "support/devicefakes.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace jdl;
using jdl::testing::bytes;
using jdl::testing::RecordingHidApi;

using ReadNotifications = QList<QPair<int, bool>>;

namespace {

// The panel texts a spy has seen, as "panel:text".
QStringList panelTexts(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out << QStringLiteral("%1:%2").arg(args.at(0).toInt()).arg(args.at(1).toString());
    return out;
}

QByteArray report(std::initializer_list<int> values)
{
    QByteArray r(kReportBufferSize, '\0');
    int i = 0;
    for (int b : values)
        r[i++] = char(b);
    return r;
}

// A watcher on a recording HID layer, the console on, attached.
struct Rig
{
    RecordingHidApi hid;
    bool on = true;
    BoardWatcher watcher{hid, [this] { return on; }};
    QSignalSpy panels{&watcher, &BoardWatcher::panelText};

    Rig() { watcher.attach(); }
    void notify(HidNotification notification, int handle) { watcher.hidNotification(notification, handle); }
};

// Several devices with the board's ids on the vendor's page, each with its
// own reply queue; the ones in answering reply to every version request.
struct Fleet : Rig
{
    QList<int> answering;

    Fleet()
    {
        hid.onWrite = [this](int handle, const QByteArray &r) {
            if (r.at(1) == UsbBoard::VersionCommand && answering.contains(handle))
                hid.inputFor[handle].enqueue(report({0, 2, 10 + handle}));
        };
    }
    void add(int handle, const QByteArray &serial, bool answers = true)
    {
        hid.devices.insert(handle, {kBoardVendorId, kBoardProductId, "Carte " + serial, serial, 0xFF00});
        hid.inputFor[handle];
        if (answers)
            answering << handle;
    }
    // The device arrives as the HID layer reports it, replies included.
    void plug(int handle)
    {
        notify(HidNotification::DevicePlugged, handle);
        notify(HidNotification::DeviceListChanged, 0);
        deliver();
    }
    void unplug(int handle)
    {
        notify(HidNotification::DeviceRemoved, handle);
        hid.devices.remove(handle);
        notify(HidNotification::DeviceListChanged, 0);
    }
    void deliver()
    {
        for (auto it = hid.inputFor.begin(); it != hid.inputFor.end(); ++it)
            while (!it->isEmpty())
                notify(HidNotification::ReportWaiting, it.key());
    }
    // "serial:present:main:role" for each board listed.
    QStringList listed() const
    {
        QStringList out;
        for (const auto &b : watcher.boards())
            out << QStringLiteral("%1:%2:%3:%4")
                       .arg(b.serial, b.present ? "present" : "absent", b.main ? "main" : "-",
                            b.role == BoardRole::Off ? "off" : "mirror");
        return out;
    }
    // The handles each lamp pattern sent through the boards' output went to.
    QList<int> sendThroughOutput(quint8 pattern)
    {
        const int before = int(hid.writeHandles.size());
        watcher.output().sendPattern(pattern);
        return hid.writeHandles.mid(before);
    }
};

} // namespace

class TestBoardWatcher : public QObject
{
    Q_OBJECT
private slots:
    void notifications_data();
    void notifications();
    void attachAndDetach();
    void otherDeviceChangesNothing();
    void boardPluggedRemovedPluggedAgain();
    void serialShorterThanName();
    void twinIsNotTakenForTheBoard_data();
    void twinIsNotTakenForTheBoard();
    void replugBindsAFreshBoardToTheNewHandle();
    void reattachKeepsTheBoundBoard();
    void reportsOfOtherDevicesAreNotTheBoards();
    void noBoardYet();
    void everyBoardIsListedAndMirrored();
    void mainBoardFollowsTheChoiceAndWhatIsPlugged();
    void boardSetOffIsDarkenedThenSentNothing();
    void rolesFollowTheSerialNumber();
    void switchingOnAgainFindsWhichBoardsAreLeft();
};

// What each notification does, for the board at handle 42.
void TestBoardWatcher::notifications_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("panels");
    QTest::addColumn<ReadNotifications>("readNotify");
    QTest::addColumn<QList<int>>("reads");
    const ReadNotifications none;
    QTest::newRow("plugged") << 1 << QStringList{"5:Carte détectée ", "1:Carte", "2: S42"} << none << QList<int>{};
    QTest::newRow("removed") << 2
                             << QStringList{"1: Connectez la carte (PIC18F4550)", "2:???", "5:Carte déconnectée "}
                             << none << QList<int>{};
    QTest::newRow("list changed") << 3 << QStringList{} << ReadNotifications{{42, true}} << QList<int>{};
    // The board at 42 was plugged first, so the report is its own to read
    // (and, answering no request, to ignore).
    QTest::newRow("report waiting") << 4 << QStringList{} << none << QList<int>{42};
    QTest::newRow("code 0") << 0 << QStringList{} << none << QList<int>{};
    QTest::newRow("code 5") << 5 << QStringList{} << none << QList<int>{};
}

void TestBoardWatcher::notifications()
{
    QFETCH(int, code);
    QFETCH(QStringList, panels);
    QFETCH(ReadNotifications, readNotify);
    QFETCH(QList<int>, reads);
    Rig rig;
    rig.hid.addBoard(42, "Carte", "S42");
    if (code == 3 || code == 4) {
        rig.notify(HidNotification::DevicePlugged, 42);
        rig.panels.clear();
        rig.hid.inputReports.enqueue(report({0, 2, 9}));
    }
    rig.notify(static_cast<HidNotification>(code), 42);
    QCOMPARE(panelTexts(rig.panels), panels);
    QCOMPARE(rig.hid.readNotify, readNotify);
    QCOMPARE(rig.hid.readHandles, reads);
    QVERIFY(rig.hid.writes.isEmpty());
}

void TestBoardWatcher::attachAndDetach()
{
    RecordingHidApi hid;
    hid.addBoard(3, "Carte", "S3");
    BoardWatcher watcher(hid, [] { return true; });
    QSignalSpy panels(&watcher, &BoardWatcher::panelText);

    // Before any attach: detaching is harmless and nothing is heard.
    watcher.detach();
    watcher.hidNotification(HidNotification::DevicePlugged, 3);
    QVERIFY(panels.isEmpty());
    QCOMPARE(watcher.boardHandle(), 0);

    QVERIFY(watcher.attach());
    QVERIFY(watcher.isAttached());
    QCOMPARE(hid.connectCalls, 1);
    QCOMPARE(hid.connectedTo, static_cast<HidListener *>(&watcher));
    watcher.hidNotification(HidNotification::DeviceRemoved, 3);
    QCOMPARE(panels.count(), 3);

    // Detached twice ("Quitter" then closing): the second one changes
    // nothing, and a notification still queued is not heard.
    const int disconnects = hid.disconnectCalls;
    watcher.detach();
    watcher.detach();
    QCOMPARE(hid.disconnectCalls, disconnects + 2);
    QVERIFY(!watcher.isAttached());
    hid.inputReports.enqueue(report({0, 2, 1}));
    watcher.hidNotification(HidNotification::ReportWaiting, 3);
    watcher.hidNotification(HidNotification::DeviceListChanged, 0);
    QCOMPARE(panels.count(), 3);
    QVERIFY(hid.readHandles.isEmpty());
    QVERIFY(hid.readNotify.isEmpty());

    // Attached again, it hears again.
    watcher.attach();
    QCOMPARE(hid.connectCalls, 2);
    watcher.hidNotification(HidNotification::DevicePlugged, 3);
    watcher.hidNotification(HidNotification::DeviceListChanged, 0);
    QCOMPARE(hid.readNotify, (QList<QPair<int, bool>>{{3, true}}));
}

void TestBoardWatcher::otherDeviceChangesNothing()
{
    Rig rig;
    rig.hid.addBoard(5, "Light board", "1234");
    rig.hid.devices.insert(8, {kBoardVendorId, 0x9999, "Mouse", "77"});
    rig.hid.devices.insert(9, {0x046d, kBoardProductId, "Keyboard", "88"});
    rig.notify(HidNotification::DevicePlugged, 5);
    UsbBoard *board = &rig.watcher.board();
    rig.panels.clear();

    for (int handle : {8, 9, 123}) {
        rig.notify(HidNotification::DevicePlugged, handle);
        rig.notify(HidNotification::DeviceRemoved, handle);
    }
    QCOMPARE(rig.panels.count(), 0);
    QCOMPARE(rig.watcher.boardHandle(), 5);
    QCOMPARE(&rig.watcher.board(), board);
}

void TestBoardWatcher::boardPluggedRemovedPluggedAgain()
{
    Rig rig;
    rig.hid.addBoard(3, "Carte lumi\xE8re", "A0001");   // Windows-1252 "è"
    QCOMPARE(rig.watcher.boardHandle(), 0);

    rig.notify(HidNotification::DevicePlugged, 3);
    QCOMPARE(rig.watcher.boardHandle(), 3);
    rig.notify(HidNotification::DeviceRemoved, 3);
    QCOMPARE(rig.watcher.boardHandle(), 3);   // kept after removal
    rig.hid.addBoard(6, "Carte lumi\xE8re", "A0002");
    rig.notify(HidNotification::DevicePlugged, 6);
    QCOMPARE(rig.watcher.boardHandle(), 6);

    QCOMPARE(panelTexts(rig.panels), (QStringList{
        "5:Carte détectée ", "1:Carte lumière", "2: A0001",
        "1: Connectez la carte (PIC18F4550)", "2:???", "5:Carte déconnectée ",
        "5:Carte détectée ", "1:Carte lumière", "2: A0002"}));
}

void TestBoardWatcher::serialShorterThanName()
{
    Rig rig;
    // A 16-character name fills the buffer; the serial number is written
    // over its start, and only the serial number shows.
    rig.hid.addBoard(2, "PIC18F4550 board", "S7");
    rig.notify(HidNotification::DevicePlugged, 2);
    QCOMPARE(panelTexts(rig.panels), (QStringList{"5:Carte détectée ", "1:PIC18F4550 board", "2: S7"}));

    // A serial number is read into at most 7 bytes, its zero included.
    rig.notify(HidNotification::DeviceRemoved, 2);
    rig.hid.devices.remove(2);
    rig.hid.addBoard(4, "B", "123456789");
    rig.panels.clear();
    rig.notify(HidNotification::DevicePlugged, 4);
    QCOMPARE(panelTexts(rig.panels), (QStringList{"5:Carte détectée ", "1:B", "2: 123456"}));
}

// A device that shows the board's ids beside the board: on a standard
// usage page it is never taken; on the vendor's page (or an unknown one) it
// is asked for its version with the board, and the board, which answers, is
// taken. Either way every write, request and read notification goes to the
// board, and only the board's removal shows.
void TestBoardWatcher::twinIsNotTakenForTheBoard_data()
{
    QTest::addColumn<int>("twinPage");
    QTest::addColumn<bool>("twinAnswers");
    QTest::addColumn<bool>("twinFirst");
    QTest::newRow("keyboard page, listed first") << 0x0001 << false << true;
    QTest::newRow("keyboard page that answers, listed first") << 0x0001 << true << true;
    QTest::newRow("silent, vendor page, listed first") << 0xFF00 << false << true;
    QTest::newRow("silent, page unknown, listed first") << 0 << false << true;
    QTest::newRow("silent, vendor page, plugged after the board") << 0xFF00 << false << false;
}

void TestBoardWatcher::twinIsNotTakenForTheBoard()
{
    QFETCH(int, twinPage);
    QFETCH(bool, twinAnswers);
    QFETCH(bool, twinFirst);
    Rig rig;
    const int twin = 1;
    const int board = 2;
    rig.hid.devices.insert(twin, {kBoardVendorId, kBoardProductId, "Jumeau", "T1", twinPage});
    rig.hid.devices.insert(board, {kBoardVendorId, kBoardProductId, "Carte", "S2", 0xFF00});
    rig.hid.inputFor[twin];
    rig.hid.inputFor[board];
    // The board answers every version request; the twin only if told to.
    rig.hid.onWrite = [&rig, twinAnswers](int handle, const QByteArray &r) {
        if (r.at(1) == UsbBoard::VersionCommand && (handle == board || (handle == twin && twinAnswers)))
            rig.hid.inputFor[handle].enqueue(report({0, 2, 5}));
    };
    // Each notification as the HID layer would give it, replies included.
    auto deliverReplies = [&rig] {
        for (int handle : {twin, board})
            while (!rig.hid.inputFor[handle].isEmpty())
                rig.notify(HidNotification::ReportWaiting, handle);
    };
    for (int handle : twinFirst ? QList<int>{twin, board} : QList<int>{board, twin}) {
        rig.notify(HidNotification::DevicePlugged, handle);
        rig.notify(HidNotification::DeviceListChanged, 0);
        deliverReplies();
    }
    // A silent device is a twin once the others had their time to answer.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.watcher.isProbing(), BoardWatcher::kProbeTimeoutMs + 1000);

    QCOMPARE(rig.watcher.boardHandle(), board);
    QCOMPARE(rig.watcher.boards().size(), size_t(1));
    const QStringList shown = panelTexts(rig.panels);
    QCOMPARE(shown.mid(shown.size() - 3), (QStringList{"5:Carte détectée ", "1:Carte", "2: S2"}));
    bool twinReading = false;   // as the last switch for the twin left it
    for (const auto &entry : rig.hid.readNotify) {
        if (entry.first == twin)
            twinReading = entry.second;
    }
    QVERIFY2(!twinReading, "read notification left on for the twin");

    // From now on only the board is written to, asked and read.
    rig.hid.writeHandles.clear();
    rig.hid.readHandles.clear();
    rig.hid.readNotify.clear();
    rig.notify(HidNotification::DeviceListChanged, 0);
    rig.watcher.board().sendPattern(0x81);
    rig.watcher.board().requestFirmwareVersion();
    deliverReplies();
    QCOMPARE(rig.hid.readNotify, (ReadNotifications{{board, true}}));
    QCOMPARE(rig.hid.writeHandles, (QList<int>{board, board}));
    QVERIFY(!rig.hid.readHandles.isEmpty());
    QVERIFY(!rig.hid.readHandles.contains(twin));
    QCOMPARE(panelTexts(rig.panels).last(), QStringLiteral("3:Version PIC : 5.0"));

    // The twin leaving says nothing; the board leaving does.
    rig.panels.clear();
    rig.notify(HidNotification::DeviceRemoved, twin);
    QVERIFY(rig.panels.isEmpty());
    rig.notify(HidNotification::DeviceRemoved, board);
    QCOMPARE(panelTexts(rig.panels).last(), QStringLiteral("5:Carte déconnectée "));
}

// Removed and plugged in again, the board is a new device: a fresh board
// bound to its handle (the same handle or another), writing there only,
// and speaking through the watcher's signals.
void TestBoardWatcher::replugBindsAFreshBoardToTheNewHandle()
{
    Rig rig;
    QSignalSpy bound(&rig.watcher, &BoardWatcher::boardBound);
    QSignalSpy measured(&rig.watcher, &BoardWatcher::temperatureMeasured);
    rig.hid.addBoard(3, "Carte", "S3");
    rig.notify(HidNotification::DevicePlugged, 3);
    QPointer<UsbBoard> first = &rig.watcher.board();
    QCOMPARE(first->handle(), 3);
    QCOMPARE(bound.count(), 1);
    first->sendPattern(0x55);

    rig.notify(HidNotification::DeviceRemoved, 3);
    QCOMPARE(&rig.watcher.board(), first.data());   // kept until another comes
    rig.hid.devices.remove(3);
    rig.hid.addBoard(4, "Carte", "S3");
    rig.notify(HidNotification::DevicePlugged, 4);
    QVERIFY(first.isNull());
    UsbBoard &second = rig.watcher.board();
    QCOMPARE(second.handle(), 4);
    QCOMPARE(bound.count(), 2);
    QCOMPARE(bound.at(1).at(1).value<UsbBoard *>(), &second);

    // Its own buffer: byte 3 of a request starts from zero.
    second.requestFirmwareVersion();
    QCOMPARE(rig.hid.writeHandles, (QList<int>{3, 4}));
    QCOMPARE(rig.hid.writes.last(), report({0, 2, 0, 0}));
    QCOMPARE(rig.hid.readHandles, QList<int>{4});

    // The same handle again after a removal is a new device too.
    rig.notify(HidNotification::DeviceRemoved, 4);
    rig.notify(HidNotification::DevicePlugged, 4);
    QCOMPARE(bound.count(), 3);

    // The new board's measurements come out of the watcher.
    UsbBoard &third = rig.watcher.board();
    third.requestTemperature();
    rig.hid.inputReports.enqueue(report({0, 3, 235}));
    rig.notify(HidNotification::ReportWaiting, 4);
    QTRY_COMPARE_WITH_TIMEOUT(third.temperatureWaits(), 0, 2000);
    rig.hid.inputReports.enqueue(report({0, 4, 0}));
    rig.notify(HidNotification::ReportWaiting, 4);
    QCOMPARE(measured.count(), 1);
    QCOMPARE(measured.at(0).at(0).toDouble(), 23.5);
    QVERIFY(panelTexts(rig.panels).contains(QStringLiteral("6:T: 23,5°C")));
}

// Switching off and on again re-reports the board still present: it stays
// the same board, with its buffer and its pending request.
void TestBoardWatcher::reattachKeepsTheBoundBoard()
{
    Rig rig;
    rig.hid.addBoard(1, "Carte", "S1");
    rig.notify(HidNotification::DevicePlugged, 1);
    UsbBoard *board = &rig.watcher.board();
    board->sendPattern(200);
    rig.watcher.detach();
    rig.watcher.attach();
    rig.notify(HidNotification::DevicePlugged, 1);
    QCOMPARE(&rig.watcher.board(), board);
    board->requestFirmwareVersion();
    QCOMPARE(rig.hid.writes.last(), report({0, 2, 0, 200}));   // byte 3 kept
}

void TestBoardWatcher::reportsOfOtherDevicesAreNotTheBoards()
{
    Rig rig;
    rig.hid.addBoard(2, "Carte", "S2");
    rig.notify(HidNotification::DevicePlugged, 2);
    rig.panels.clear();
    rig.hid.inputReports.enqueue(report({0, 2, 5}));
    rig.notify(HidNotification::ReportWaiting, 6);
    QVERIFY(rig.hid.readHandles.isEmpty());
    QVERIFY(rig.panels.isEmpty());
}

// Before any board was reported, requests still go out as they always did:
// to the first device with the board's ids, read from no device; with no
// answer the panel says so.
void TestBoardWatcher::noBoardYet()
{
    Rig rig;
    UsbBoard &board = rig.watcher.board();
    QCOMPARE(board.handle(), 0);
    QVERIFY(!board.isPresent());
    board.requestFirmwareVersion();
    QVERIFY(rig.panels.isEmpty());
    QCOMPARE(rig.hid.readHandles, QList<int>{0});
    QCOMPARE(rig.hid.writeHandles, QList<int>{0});
    QTRY_COMPARE_WITH_TIMEOUT(panelTexts(rig.panels), QStringList{"3:Version PIC : pas de réponse"},
                              UsbBoard::kReplyTimeoutMs + 1000);

    // A board the HID layer knows but the watcher was not told of (the
    // console is off): the lamp test reaches it.
    rig.hid.addBoard(5, "Carte", "S5");
    QVERIFY(board.isPresent());
    board.sendPattern(255);
    QCOMPARE(rig.hid.writeHandles.last(), 5);
    QCOMPARE(rig.hid.writes.last(), report({0, 1, 255, 255}));
}

// Two boards that answer are both boards, a silent device beside them is a
// twin; each board present gets every pattern and read notification.
void TestBoardWatcher::everyBoardIsListedAndMirrored()
{
    Fleet fleet;
    fleet.add(1, "A1");
    fleet.add(2, "B2");
    fleet.add(3, "T3", false);
    for (int handle : {1, 2, 3})
        fleet.plug(handle);
    QTRY_VERIFY_WITH_TIMEOUT(!fleet.watcher.isProbing(), BoardWatcher::kProbeTimeoutMs + 1000);

    QCOMPARE(fleet.listed(), (QStringList{"A1:present:main:mirror", "B2:present:-:mirror"}));
    QCOMPARE(fleet.watcher.boards().at(1).name, QStringLiteral("Carte B2"));
    QCOMPARE(fleet.watcher.boardHandle(), 1);
    QCOMPARE(panelTexts(fleet.panels).mid(0, 3), (QStringList{"5:Carte détectée ", "1:Carte A1", "2: A1"}));
    QCOMPARE(panelTexts(fleet.panels).size(), 3);   // the second board does not show
    QCOMPARE(fleet.sendThroughOutput(0x3C), (QList<int>{1, 2}));
    QCOMPARE(fleet.hid.writes.last(), report({0, 1, 0x3C, 0x3C}));

    fleet.hid.readNotify.clear();
    fleet.notify(HidNotification::DeviceListChanged, 0);
    QCOMPARE(fleet.hid.readNotify, (ReadNotifications{{1, true}, {2, true}}));

    // One board leaving takes nothing from the other.
    fleet.unplug(2);
    QCOMPARE(fleet.listed(), (QStringList{"A1:present:main:mirror", "B2:absent:-:mirror"}));
    QCOMPARE(fleet.sendThroughOutput(0x01), QList<int>{1});
    QCOMPARE(panelTexts(fleet.panels).size(), 3);
}

void TestBoardWatcher::mainBoardFollowsTheChoiceAndWhatIsPlugged()
{
    Fleet fleet;
    QSignalSpy bound(&fleet.watcher, &BoardWatcher::boardBound);
    fleet.add(1, "A1");
    fleet.add(2, "B2");
    fleet.plug(1);
    fleet.plug(2);
    QCOMPARE(fleet.watcher.boardHandle(), 1);

    // Chosen, the other board answers the requests and shows.
    fleet.panels.clear();
    fleet.watcher.chooseMainBoard(QStringLiteral("B2"));
    QCOMPARE(fleet.watcher.boardHandle(), 2);
    QCOMPARE(bound.last().at(1).value<UsbBoard *>(), &fleet.watcher.board());
    QCOMPARE(panelTexts(fleet.panels), (QStringList{"5:Carte détectée ", "1:Carte B2", "2: B2"}));
    fleet.hid.writeHandles.clear();
    fleet.watcher.board().requestFirmwareVersion();
    fleet.deliver();
    QCOMPARE(fleet.hid.writeHandles, QList<int>{2});
    QCOMPARE(panelTexts(fleet.panels).last(), QStringLiteral("3:Version PIC : 12.0"));

    // The main board leaving shows as a single board's removal, then the
    // board left takes over; the chosen one plugged in again takes it back.
    fleet.panels.clear();
    fleet.unplug(2);
    QCOMPARE(panelTexts(fleet.panels), (QStringList{"1: Connectez la carte (PIC18F4550)", "2:???",
                                                    "5:Carte déconnectée ", "5:Carte détectée ",
                                                    "1:Carte A1", "2: A1"}));
    QCOMPARE(fleet.watcher.boardHandle(), 1);
    fleet.panels.clear();
    fleet.add(4, "B2");
    fleet.plug(4);
    QTRY_VERIFY_WITH_TIMEOUT(!fleet.watcher.isProbing(), BoardWatcher::kProbeTimeoutMs + 1000);
    QCOMPARE(fleet.watcher.boardHandle(), 4);
    QCOMPARE(fleet.listed(), (QStringList{"A1:present:-:mirror", "B2:present:main:mirror"}));
    QCOMPARE(panelTexts(fleet.panels), (QStringList{"5:Carte détectée ", "1:Carte B2", "2: B2"}));

    // The other board leaving says nothing.
    fleet.panels.clear();
    fleet.unplug(1);
    QVERIFY(fleet.panels.isEmpty());
}

void TestBoardWatcher::boardSetOffIsDarkenedThenSentNothing()
{
    Fleet fleet;
    fleet.add(1, "A1");
    fleet.add(2, "B2");
    fleet.plug(1);
    fleet.plug(2);
    fleet.sendThroughOutput(0x81);

    fleet.hid.writeHandles.clear();
    fleet.hid.writes.clear();
    fleet.watcher.setBoardRole(QStringLiteral("B2"), BoardRole::Off);
    QCOMPARE(fleet.hid.writeHandles, QList<int>{2});
    QCOMPARE(fleet.hid.writes.last(), report({0, 1, 0, 0}));
    QCOMPARE(fleet.sendThroughOutput(0x42), QList<int>{1});
    QCOMPARE(fleet.sendThroughOutput(0x43), QList<int>{1});
    fleet.watcher.setBoardRole(QStringLiteral("B2"), BoardRole::Off);   // again: nothing
    QCOMPARE(fleet.hid.writeHandles, (QList<int>{2, 1, 1}));

    // Back to mirror: the desk's last pattern at once, then every one.
    fleet.watcher.setBoardRole(QStringLiteral("B2"), BoardRole::Mirror);
    QCOMPARE(fleet.hid.writeHandles.last(), 2);
    QCOMPARE(fleet.hid.writes.last(), report({0, 1, 0x43, 0x43}));
    QCOMPARE(fleet.sendThroughOutput(0x44), (QList<int>{1, 2}));

    // Every board off: the output has nothing to send.
    fleet.watcher.setBoardRole(QStringLiteral("A1"), BoardRole::Off);
    fleet.watcher.setBoardRole(QStringLiteral("B2"), BoardRole::Off);
    QCOMPARE(fleet.sendThroughOutput(0x45), QList<int>{});
}

// A role belongs to the serial number: a board plugged in again (another
// handle) or first seen later gets it, restored roles included.
void TestBoardWatcher::rolesFollowTheSerialNumber()
{
    Fleet fleet;
    fleet.watcher.restoreRoles({{QStringLiteral("B2"), BoardRole::Off}}, QStringLiteral("B2"));
    fleet.add(1, "A1");
    fleet.add(2, "B2");
    fleet.plug(1);
    fleet.plug(2);
    QCOMPARE(fleet.listed(), (QStringList{"A1:present:-:mirror", "B2:present:main:off"}));
    QCOMPARE(fleet.sendThroughOutput(7), QList<int>{1});

    fleet.unplug(2);
    QCOMPARE(fleet.watcher.boardHandle(), 1);
    fleet.add(5, "B2");
    fleet.plug(5);
    QTRY_VERIFY_WITH_TIMEOUT(!fleet.watcher.isProbing(), BoardWatcher::kProbeTimeoutMs + 1000);
    QCOMPARE(fleet.listed(), (QStringList{"A1:present:-:mirror", "B2:present:main:off"}));
    QCOMPARE(fleet.watcher.boardHandle(), 5);
    QCOMPARE(fleet.sendThroughOutput(8), QList<int>{1});
    QCOMPARE(fleet.watcher.roles().value(QStringLiteral("B2")), BoardRole::Off);
}

// Switched off, the watcher hears nothing; switched on again, the boards
// the HID layer reports again are the same boards (the same UsbBoard), and
// the ones not reported by the first list change are absent.
void TestBoardWatcher::switchingOnAgainFindsWhichBoardsAreLeft()
{
    Fleet fleet;
    fleet.add(1, "A1");
    fleet.add(2, "B2");
    fleet.plug(1);
    fleet.plug(2);
    UsbBoard *first = &fleet.watcher.board();
    fleet.watcher.detach();
    fleet.hid.devices.remove(1);   // the main board goes while nobody listens

    fleet.watcher.attach();
    fleet.panels.clear();
    fleet.notify(HidNotification::DevicePlugged, 2);
    QCOMPARE(fleet.listed(), (QStringList{"A1:present:main:mirror", "B2:present:-:mirror"}));
    fleet.notify(HidNotification::DeviceListChanged, 0);
    QCOMPARE(fleet.listed(), (QStringList{"A1:absent:-:mirror", "B2:present:main:mirror"}));
    QCOMPARE(panelTexts(fleet.panels), (QStringList{"5:Carte détectée ", "1:Carte B2", "2: B2"}));
    QVERIFY(&fleet.watcher.board() != first);
    QCOMPARE(fleet.sendThroughOutput(9), QList<int>{2});
}

QTEST_GUILESS_MAIN(TestBoardWatcher)
#include "test_boardwatcher.moc"
