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
        c.tapTempoAt(kT0 + at * kMs);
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
    c.setStepsPerBeat(steps);
    QSignalSpy periods(&c, &ConsoleBackend::playerPeriodChanged);
    tapAt(c, taps);
    QCOMPARE(c.tempoBpm(), bpm);
    QCOMPARE(c.playerPeriod(), period);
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
    QSignalSpy tempos(&c, &ConsoleBackend::tempoChanged);
    tapAt(c, {0, 500, 1000});
    QCOMPARE(c.playerPeriod(), 500);
    QCOMPARE(tempos.count(), 2);

    // Changing the steps per beat applies at once; the cycle is 1, 2, 4.
    c.cycleStepsPerBeat();
    QCOMPARE(c.playerPeriod(), 250);
    c.cycleStepsPerBeat();
    QCOMPARE(c.playerPeriod(), 125);
    c.setStepsPerBeat(3);   // not a choice
    QCOMPARE(c.stepsPerBeat(), 4);
    c.cycleStepsPerBeat();
    QCOMPARE(c.stepsPerBeat(), 1);
    QCOMPARE(c.playerPeriod(), 500);

    // A channel fader leaves the tempo in charge, though every fader move
    // asks for the general fader's period.
    c.setFaderLevel(2, 3);
    QCOMPARE(c.level(2), 3);
    QCOMPARE(c.playerPeriod(), 500);
    QCOMPARE(c.tempoBpm(), 120.0);

    // The general fader moved: its period, as before the taps.
    c.setFaderLevel(desk::kGeneralFader, 6);
    QCOMPARE(c.tempoBpm(), 0.0);
    QCOMPARE(c.playerPeriod(), 90);
    QCOMPARE(tempos.last().at(0).toDouble(), 0.0);
    f.parts->engine().waitUntilApplied();
    QCOMPARE(f.parts->engine().playerPeriod(), 90);
    // The count starts again: one tap sets nothing, two do.
    tapAt(c, {1500});
    QCOMPARE(c.playerPeriod(), 90);
    tapAt(c, {2100});
    QCOMPARE(c.tempoBpm(), 100.0);
    QCOMPARE(c.playerPeriod(), 600);
    // Steps per beat changed without a tempo only wait for the next one.
    c.setFaderLevel(desk::kGeneralFader, 7);
    c.setStepsPerBeat(2);
    QCOMPARE(c.playerPeriod(), 105);
}

void TestLivePlay::blackoutAndFlashStates()
{
    ConsoleFixture f;
    ConsoleBackend &c = *f.console;
    QSignalSpy blackouts(&c, &ConsoleBackend::blackoutChanged);
    QSignalSpy flashes(&c, &ConsoleBackend::flashChanged);

    c.holdBlackout(true);
    c.toggleBlackout();        // toggled on under the hold
    c.holdBlackout(false);
    QVERIFY(c.isBlackoutOn());   // the toggle outlasts the hold
    c.toggleBlackout();
    QVERIFY(!c.isBlackoutOn());
    QCOMPARE(blackouts.count(), 2);   // on once, off once

    c.holdFlash(true);
    c.holdFlash(true);
    QVERIFY(c.isFlashOn());
    c.holdFlash(false);
    QVERIFY(!c.isFlashOn());
    QCOMPARE(flashes.count(), 2);
}

QTEST_MAIN(TestLivePlay)
#include "test_liveplay.moc"
