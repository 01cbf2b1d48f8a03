/*
 * Drives the MIDI hub and its message parser against a fake transport whose port lists, refusals
 * and traffic each test sets by hand. The hub tests start with a poll interval of a minute, so
 * after the look that start takes at once, the ports are looked at again only when a test calls
 * pollPorts. Results are read from both ends: what the hub lists and signals, and what the
 * transport recorded as open, closed or sent. The transport is declared before the hub, so it
 * outlives the hub, whose destruction still closes ports on it.
 */
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include "midi/midihub.h"
#include "midi/midimessage.h"
#include "support/midifakes.h"

#include <memory>
#include <thread>

using jdl::MidiEvent;
using jdl::MidiHub;
using jdl::MidiMessage;
using jdl::testing::FakeMidiTransport;
using Kind = MidiEvent::Kind;

// Lets the parser's table hold a Kind column, since addColumn and QFETCH pass values by their
// meta-type.
Q_DECLARE_METATYPE(MidiEvent::Kind)

namespace {

// Takes ints because a status byte such as 0x90 does not fit a signed char and would be a
// narrowing error in a braced list of chars.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

// The pads' input and output differ in name but share the second string; the synthesizer's matches
// no input here.
const jdl::MidiPortInfo kPadsIn{QStringLiteral("pads:in (JACK)"), QStringLiteral("JACK pads")};
const jdl::MidiPortInfo kPadsOut{QStringLiteral("pads:out (JACK)"), QStringLiteral("JACK pads")};
const jdl::MidiPortInfo kFadersIn{QStringLiteral("faders:in (JACK)"), QStringLiteral("JACK faders")};
// Named "in" yet listed among outputs: it is the port where the synthesizer receives, so a sender
// sees it as a destination.
const jdl::MidiPortInfo kSynthOut{QStringLiteral("synth:in (JACK)"), QStringLiteral("JACK synth")};

} // namespace

class TestMidiHub : public QObject
{
    Q_OBJECT
private slots:
    void readsChannelMessages_data();
    void readsChannelMessages();
    void opensInputsAsTheyComeAndGo();
    void opensOnlyTheOutputsOfOpenDevices();
    void retriesAnInputThatWouldNotOpen();
    void deliversOnItsOwnThreadInOrder();
    void closesEveryPortWhenDestroyed();
};

// Channels count from 0: status 0x99 has a low nibble of 9, which musicians call channel 10. In
// the Other rows the three zeros are fillers that are not compared.
void TestMidiHub::readsChannelMessages_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("value");

    QTest::newRow("note on, channel 10") << bytes({0x99, 36, 100}) << Kind::NoteOn << 9 << 36 << 100;
    QTest::newRow("note on of velocity 0 is a note off") << bytes({0x90, 60, 0}) << Kind::NoteOff << 0 << 60 << 0;
    QTest::newRow("note off") << bytes({0x81, 60, 64}) << Kind::NoteOff << 1 << 60 << 64;
    QTest::newRow("control change") << bytes({0xB0, 7, 127}) << Kind::ControlChange << 0 << 7 << 127;
    QTest::newRow("program change") << bytes({0xC0, 5}) << Kind::Other << 0 << 0 << 0;
    QTest::newRow("pitch bend") << bytes({0xE0, 0, 64}) << Kind::Other << 0 << 0 << 0;
    QTest::newRow("clock") << bytes({0xF8}) << Kind::Other << 0 << 0 << 0;
    // Two bytes or four are both refused: a control change is neither padded nor cut to three.
    QTest::newRow("short control change") << bytes({0xB0, 7}) << Kind::Other << 0 << 0 << 0;
    QTest::newRow("long control change") << bytes({0xB0, 7, 1, 2}) << Kind::Other << 0 << 0 << 0;
    // Data bytes stop at 127. Masking 0x87 instead of refusing it would give 7, and a garbled
    // message would move a real controller number.
    QTest::newRow("data byte with the top bit") << bytes({0xB0, 0x87, 1}) << Kind::Other << 0 << 0 << 0;
    QTest::newRow("nothing") << QByteArray() << Kind::Other << 0 << 0 << 0;
}

void TestMidiHub::readsChannelMessages()
{
    QFETCH(QByteArray, message);
    QFETCH(Kind, kind);
    const MidiEvent event = jdl::parseMidiMessage(message);
    QCOMPARE(event.kind, kind);
    if (kind != Kind::Other) {
        QTEST(event.channel, "channel");
        QTEST(event.number, "number");
        QTEST(event.value, "value");
    }
}

void TestMidiHub::opensInputsAsTheyComeAndGo()
{
    FakeMidiTransport transport;
    transport.inputPorts = {kPadsIn};
    MidiHub hub(transport);
    QSignalSpy changes(&hub, &MidiHub::inputsChanged);

    hub.start(60 * 1000);   // the test polls by hand
    QCOMPARE(hub.openInputs(), QStringList{kPadsIn.name});
    QVERIFY(transport.isInputOpen(kPadsIn.name));
    QCOMPARE(changes.count(), 1);

    // A listing that misses an open input for once: it stays open, its
    // messages keep coming, nothing is told.
    transport.inputPorts = {};
    hub.pollPorts();
    transport.inputPorts = {kPadsIn};
    hub.pollPorts();
    QCOMPARE(hub.openInputs(), QStringList{kPadsIn.name});
    QVERIFY(transport.closedInputs.isEmpty());
    QCOMPARE(changes.count(), 1);

    // A controller plugged in later, the first one pulled out: gone once two
    // listings in a row miss it.
    transport.inputPorts = {kFadersIn};
    // The pads miss a listing here for the second time in all, but were seen in between, so the
    // count of misses must have started again. Both inputs stay listed, and the one new signal is
    // for the faders.
    hub.pollPorts();
    QCOMPARE(hub.openInputs(), (QStringList{kPadsIn.name, kFadersIn.name}));
    QCOMPARE(changes.count(), 2);
    hub.pollPorts();
    QCOMPARE(hub.openInputs(), QStringList{kFadersIn.name});
    QVERIFY(!transport.isInputOpen(kPadsIn.name));
    QVERIFY(transport.isInputOpen(kFadersIn.name));
    QCOMPARE(changes.count(), 3);

    // Nothing new: nothing reopened, no change told.
    hub.pollPorts();
    QCOMPARE(changes.count(), 3);
    QCOMPARE(transport.closedInputs, QStringList{kPadsIn.name});
}

void TestMidiHub::opensOnlyTheOutputsOfOpenDevices()
{
    FakeMidiTransport transport;
    transport.inputPorts = {kPadsIn};
    transport.outputPorts = {kSynthOut, kPadsOut};
    MidiHub hub(transport);
    QSignalSpy changes(&hub, &MidiHub::outputsChanged);
    hub.start(60 * 1000);

    // A synthesizer is no controller: feedback notes would play on it.
    QCOMPARE(hub.openOutputs(), QStringList{kPadsOut.name});
    QCOMPARE(hub.sendToOutputs(bytes({0x90, 40, 127})), 1);
    QCOMPARE(transport.sent.value(kPadsOut.name), QList<QByteArray>{bytes({0x90, 40, 127})});
    QVERIFY(!transport.sent.contains(kSynthOut.name));

    // The controller's input goes: its output is let go too.
    transport.inputPorts.clear();
    // The output stays listed throughout, so only the loss of its input can close it, and that
    // takes two misses in a row.
    hub.pollPorts();
    hub.pollPorts();
    QVERIFY(hub.openOutputs().isEmpty());
    // One change for the opening in start, one for the closing.
    QCOMPARE(changes.count(), 2);
    QCOMPARE(hub.sendToOutputs(bytes({0x80, 40, 0})), 0);
}

void TestMidiHub::retriesAnInputThatWouldNotOpen()
{
    FakeMidiTransport transport;
    transport.inputPorts = {kPadsIn};
    transport.refusedOpens = {kPadsIn.name};
    MidiHub hub(transport);
    hub.start(60 * 1000);
    QVERIFY(hub.openInputs().isEmpty());

    transport.refusedOpens.clear();
    // A refused open must not mark the port as handled: the next look tries it again, with no
    // change in the listing.
    hub.pollPorts();
    QCOMPARE(hub.openInputs(), QStringList{kPadsIn.name});
}

void TestMidiHub::deliversOnItsOwnThreadInOrder()
{
    FakeMidiTransport transport;
    transport.inputPorts = {kPadsIn};
    MidiHub hub(transport);
    hub.start(60 * 1000);

    QList<QByteArray> received;
    QList<qint64> stamps;
    bool onHubThread = true;
    connect(&hub, &MidiHub::messageReceived, this, [&](const MidiMessage &message) {
        onHubThread = onHubThread && QThread::currentThread() == hub.thread();
        received.append(message.bytes);
        stamps.append(message.arrivalNs);
        QCOMPARE(message.input, kPadsIn.name);
    });

    // The driver's thread plays a fader sweep.
    constexpr int kCount = 128;
    // Each value from 0 to 127 is sent once, with its own stamp, so a lost, repeated or swapped
    // message shows up at its index.
    std::thread driver([&] {
        for (int v = 0; v < kCount; ++v)
            transport.play(kPadsIn.name, bytes({0xB0, 7, v}), 1000 + v);
    });
    // Once joined, all 128 messages have been handed over while this thread ran no event loop, so
    // the list must still be empty; qWaitFor then runs the loop that delivers them.
    driver.join();
    QVERIFY(received.isEmpty());   // queued, not called on the driver's thread
    QVERIFY(QTest::qWaitFor([&] { return received.size() == kCount; }, 3000));
    QVERIFY(onHubThread);
    for (int v = 0; v < kCount; ++v) {
        QCOMPARE(received.at(v), bytes({0xB0, 7, v}));
        QCOMPARE(stamps.at(v), qint64(1000 + v));
    }
}

// The inner scope destroys the hub while the transport lives on to be questioned. The sizes
// checked inside prove there were ports to close.
void TestMidiHub::closesEveryPortWhenDestroyed()
{
    FakeMidiTransport transport;
    transport.inputPorts = {kPadsIn, kFadersIn};
    transport.outputPorts = {kPadsOut};
    {
        MidiHub hub(transport);
        hub.start(60 * 1000);
        QCOMPARE(hub.openInputs().size(), 2);
        QCOMPARE(transport.openOutputs().size(), 1);
    }
    QVERIFY(!transport.isInputOpen(kPadsIn.name));
    QVERIFY(!transport.isInputOpen(kFadersIn.name));
    QVERIFY(transport.openOutputs().isEmpty());
    // A late message from the driver reaches nobody.
    QVERIFY(!transport.play(kPadsIn.name, bytes({0x90, 1, 1})));
}

// No display is needed, but the core application is: queued messages arrive through its event
// loop.
QTEST_GUILESS_MAIN(TestMidiHub)
#include "test_midihub.moc"
