// The façade's live play: the tapped tempo and the player's period, the
// general fader taking it back, blackout and flash.
#include "support/consolefixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace jdl;
using namespace jdl::e2e;

namespace {

constexpr qint64 kMs = 1'000'000;
constexpr qint64 kT0 = 7'000'000'000'000;   // a steady-clock time far from now

void tapAt(ConsoleBackend &c, const QList<int> &ms)
{
    for (int at : ms)
        c.show()->tapTempoAt(kT0 + at * kMs);
}

} // namespace

class TestLivePlay : public QObject
{
    Q_OBJECT
private slots:
    void tappedTempoSetsThePlayerPeriod_data();
    void tappedTempoSetsThePlayerPeriod();
    void generalFaderTakesThePeriodBack();
    void blackoutAndFlashStates();
    void holdsBelongToTheirSource();
    void blackoutAndFlashAtTheBoard();
};

void TestLivePlay::tappedTempoSetsThePlayerPeriod_data()
{
    QTest::addColumn<QList<int>>("taps");   // ms
    QTest::addColumn<int>("steps");          // per beat
    QTest::addColumn<double>("bpm");
    QTest::addColumn<int>("period");         // ms; 20 is the start period

    QTest::newRow("one tap: no tempo") << QList<int>{0} << 1 << 0.0 << 20;
    QTest::newRow("two taps") << QList<int>{0, 500} << 1 << 120.0 << 500;
    QTest::newRow("two steps a beat") << QList<int>{0, 500} << 2 << 120.0 << 250;
    QTest::newRow("four steps a beat") << QList<int>{0, 500} << 4 << 120.0 << 125;
    QTest::newRow("irregular, one late tap") << QList<int>{0, 500, 990, 1700, 2200, 2710} << 1 << 120.0 << 500;
    QTest::newRow("a pause of 2 s starts a new count")
        << QList<int>{0, 400, 800, 2800, 3400} << 1 << 100.0 << 600;
    QTest::newRow("a new count of one tap keeps the tempo") << QList<int>{0, 400, 2400} << 1 << 150.0 << 400;
}

void TestLivePlay::tappedTempoSetsThePlayerPeriod()
{
    QFETCH(QList<int>, taps);
    QFETCH(int, steps);
    QFETCH(double, bpm);
    QFETCH(int, period);

    ConsoleFixture f;
    ConsoleBackend &c = *f.console;
    c.start();
    c.show()->setStepsPerBeat(steps);
    QSignalSpy periods(c.show(), &ShowFacet::playerPeriodChanged);
    tapAt(c, taps);
    QCOMPARE(c.show()->tempoBpm(), bpm);
    QCOMPARE(c.show()->playerPeriod(), period);
    // The engine runs the player at that period.
    f.parts->engine().waitUntilApplied();
    QCOMPARE(f.parts->engine().playerPeriod(), period);
    if (bpm > 0)
        QCOMPARE(periods.last().at(0).toInt(), period);
    else
        QCOMPARE(periods.count(), 0);
}

void TestLivePlay::generalFaderTakesThePeriodBack()
{
    ConsoleFixture f;
    ConsoleBackend &c = *f.console;
    c.start();
    QSignalSpy tempos(c.show(), &ShowFacet::tempoChanged);
    tapAt(c, {0, 500, 1000});
    QCOMPARE(c.show()->playerPeriod(), 500);
    QCOMPARE(tempos.count(), 2);

    // Changing the steps per beat applies at once; the cycle is 1, 2, 4.
    c.show()->cycleStepsPerBeat();
    QCOMPARE(c.show()->playerPeriod(), 250);
    c.show()->cycleStepsPerBeat();
    QCOMPARE(c.show()->playerPeriod(), 125);
    c.show()->setStepsPerBeat(3);   // not a choice
    QCOMPARE(c.show()->stepsPerBeat(), 4);
    c.show()->cycleStepsPerBeat();
    QCOMPARE(c.show()->stepsPerBeat(), 1);
    QCOMPARE(c.show()->playerPeriod(), 500);

    // A channel fader leaves the tempo in charge, though every fader move
    // asks for the general fader's period.
    c.desk()->setFaderLevel(2, 3);
    QCOMPARE(c.desk()->level(2), 3);
    QCOMPARE(c.show()->playerPeriod(), 500);
    QCOMPARE(c.show()->tempoBpm(), 120.0);

    // The general fader moved: its period, as before the taps.
    c.desk()->setFaderLevel(desk::kGeneralFader, 6);
    QCOMPARE(c.show()->tempoBpm(), 0.0);
    QCOMPARE(c.show()->playerPeriod(), 90);
    QCOMPARE(tempos.last().at(0).toDouble(), 0.0);
    f.parts->engine().waitUntilApplied();
    QCOMPARE(f.parts->engine().playerPeriod(), 90);
    // The count starts again: one tap sets nothing, two do.
    tapAt(c, {1500});
    QCOMPARE(c.show()->playerPeriod(), 90);
    tapAt(c, {2100});
    QCOMPARE(c.show()->tempoBpm(), 100.0);
    QCOMPARE(c.show()->playerPeriod(), 600);
    // Steps per beat changed without a tempo only wait for the next one.
    c.desk()->setFaderLevel(desk::kGeneralFader, 7);
    c.show()->setStepsPerBeat(2);
    QCOMPARE(c.show()->playerPeriod(), 105);
}

void TestLivePlay::blackoutAndFlashStates()
{
    ConsoleFixture f;
    ConsoleBackend &c = *f.console;
    QSignalSpy blackouts(c.desk(), &DeskFacet::blackoutChanged);
    QSignalSpy flashes(c.desk(), &DeskFacet::flashChanged);

    c.desk()->holdBlackout(true);
    c.desk()->toggleBlackout();        // toggled on under the hold
    c.desk()->holdBlackout(false);
    QVERIFY(c.desk()->isBlackoutOn());   // the toggle outlasts the hold
    c.desk()->toggleBlackout();
    QVERIFY(!c.desk()->isBlackoutOn());
    QCOMPARE(blackouts.count(), 2);   // on once, off once

    c.desk()->holdFlash(true);
    c.desk()->holdFlash(true);
    QVERIFY(c.desk()->isFlashOn());
    c.desk()->holdFlash(false);
    QVERIFY(!c.desk()->isFlashOn());
    QCOMPARE(flashes.count(), 2);
}

// Each source holds on its own: on while any holds, and a source's
// release lets go of its own holds only.
void TestLivePlay::holdsBelongToTheirSource()
{
    ConsoleFixture f;
    ConsoleBackend &c = *f.console;
    QSignalSpy blackouts(c.desk(), &DeskFacet::blackoutChanged);
    QSignalSpy flashes(c.desk(), &DeskFacet::flashChanged);
    const HoldSource pads = HoldSource::midiInput(QStringLiteral("pads:out (JACK)"));
    const HoldSource keys = HoldSource::midiInput(QStringLiteral("keys:out (JACK)"));

    c.desk()->holdBlackout(true);   // without a source: the keyboard's
    QVERIFY(c.desk()->isBlackoutHeldBy(HoldSource::keyboard()));
    c.desk()->holdBlackout(true, pads);
    c.desk()->holdFlash(true, pads);
    c.desk()->holdFlash(true, keys);
    c.desk()->holdBlackout(false, HoldSource::keyboard());
    QVERIFY(c.desk()->isBlackoutOn());   // the pads hold it still
    c.desk()->holdFlash(false, keys);
    QVERIFY(c.desk()->isFlashOn());

    // The pads go: both their holds end, and say so.
    const ReleasedHolds released = c.desk()->releaseHolds(pads);
    QVERIFY(released.blackout && released.flash);
    QVERIFY(!c.desk()->isBlackoutOn() && !c.desk()->isFlashOn());
    QVERIFY(!c.desk()->releaseHolds(pads).any());
    QCOMPARE(blackouts.count(), 2);
    QCOMPARE(flashes.count(), 2);

    // A release by a source that holds nothing changes nothing, and a
    // toggled blackout is no source's.
    c.desk()->holdFlash(true, keys);
    c.desk()->holdFlash(false, pads);
    c.desk()->holdFlash(false);
    QVERIFY(c.desk()->isFlashOn());
    c.desk()->toggleBlackout();
    QVERIFY(!c.desk()->releaseHolds(HoldSource::keyboard()).any());
    QVERIFY(c.desk()->isBlackoutOn());
}

void TestLivePlay::blackoutAndFlashAtTheBoard()
{
    // A console whose lamp engine runs on the test's clock, so every tick
    // and every report is known.
    ConsoleFixture f;
    f.console.reset();
    f.parts = std::make_unique<ConsoleParts>(f.tap, f.dialogs, f.opener, f.folder(), false);
    f.console = std::make_unique<ConsoleBackend>(*f.parts);
    ConsoleBackend &c = *f.console;
    LampEngine &engine = f.parts->engine();
    c.start();
    const QList<int> levels = {1, 2, 3, 1, 2, 3, 4, 2};
    for (int k = 0; k < levels.size(); ++k)
        c.desk()->setFaderLevel(k, levels.at(k));
    QVERIFY(f.plugBoard());
    QVERIFY(f.switchOnLinked());
    const QList<int> show = flasherModel(levels, 12);   // show.at(t - 1): tick t

    // What the board's writer was handed, lamp reports only.
    QList<int> expected;
    auto sent = [&f] {
        QList<int> out;
        for (const QByteArray &w : f.tap.writes())
            if (w.size() > 2 && w.at(1) == 1)
                out << static_cast<quint8>(w.at(2));
        return out;
    };
    const int before = int(sent().size());
    auto settle = [&] {
        return QTest::qWaitFor([&] { return sent().size() - before == expected.size(); }, 3000);
    };
    int tick = 0;
    auto runTick = [&](int pattern) {
        ++tick;
        engine.advanceTo(engine.manualNowNs() + LampEngine::kFlasherPeriodMs * kMs);
        expected << pattern;
        return settle();
    };
    auto litLamps = [&c] {
        int bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= c.desk()->isLampLit(i) ? 1 << i : 0;
        return bits;
    };

    for (int t = 1; t <= 3; ++t)
        QVERIFY(runTick(show.at(t - 1)));
    QCOMPARE(litLamps(), show.at(2));

    // Blackout: 0 from the next slot of the lamps' pace (a tick just went
    // out, so the next tick carries it), and at every tick while the show
    // runs on.
    QVERIFY(show.at(2) != 0);
    c.desk()->toggleBlackout();
    for (int t = 4; t <= 6; ++t)
        QVERIFY(runTick(0));
    QCOMPARE(engine.lastPattern(), 0);
    QCOMPARE(litLamps(), 0);
    QVERIFY(!c.desk()->isLampLit(8));   // the tick light too

    // Flash held under the blackout: the blackout wins.
    c.desk()->holdFlash(true);
    QVERIFY(runTick(0));   // tick 7
    QCOMPARE(litLamps(), 0);

    // Blackout off, flash still held: every lamp on, from the next tick.
    c.desk()->toggleBlackout();
    QVERIFY(runTick(255));   // tick 8
    QCOMPARE(litLamps(), 0xFF);

    // Flash let go: the board gets the show back with the next tick, and
    // goes on with it.
    c.desk()->holdFlash(false);
    for (int t = 9; t <= 12; ++t)
        QVERIFY(runTick(show.at(t - 1)));
    QCOMPARE(litLamps(), show.at(11));
    QCOMPARE(tick, 12);
    QCOMPARE(sent().mid(before), expected);
    // The board saw that stream, give or take reports its writer replaced.
    QTRY_COMPARE(lampPatterns(f.board->log()).isEmpty() ? -1 : lampPatterns(f.board->log()).last(), show.at(11));
    QVERIFY(isSubsequence(lampPatterns(f.board->log()), sent()));

    // Switched off with the flash held: off means dark.
    c.desk()->holdFlash(true);
    c.desk()->toggleSwitch();
    QCOMPARE(engine.lastPattern(), 0);
    c.desk()->holdFlash(false);
    QCOMPARE(engine.lastPattern(), 0);
}

QTEST_MAIN(TestLivePlay)
#include "test_liveplay.moc"
