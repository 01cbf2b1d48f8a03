#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include "console/lampbank.h"
#include "console/lampengine.h"
#include "core/steadyclock.h"
#include "device/lampoutput.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using jdl::LampBank;
using jdl::LampEngine;
using Driver = LampEngine::Driver;
using Source = LampEngine::ExternalSource;

namespace {

constexpr qint64 kMs = 1'000'000;
constexpr qint64 kStart = 1000 * kMs;   // the manual clock's starting point

// A source that records the engine's time of each of its ticks and sends
// 1, 2, 3, ... (or nothing).
struct RecordingSource : jdl::LampSource
{
    RecordingSource(LampEngine &engine, int id, std::vector<std::pair<int, qint64>> *shared = nullptr)
        : engine(engine), id(id), shared(shared) {}

    bool tickPattern(quint8 &pattern) override
    {
        times.push_back(engine.lastTickNs());
        if (shared)
            shared->push_back({id, engine.lastTickNs()});
        pattern = static_cast<quint8>(++count);
        if (toggles && ++sinceToggle >= toggleEvery) {
            sinceToggle = 0;
            toggles->toggle(0);
        }
        return sends;
    }

    LampEngine &engine;
    int id;
    std::vector<std::pair<int, qint64>> *shared;   // every source's ticks, in order
    std::vector<qint64> times;
    int count = 0;
    bool sends = true;
    LampBank *toggles = nullptr;   // toggles its indicator 0 every toggleEvery ticks
    int toggleEvery = 1;
    int sinceToggle = 0;
};

// An output that keeps what it is sent, from whichever thread.
struct RecordingOutput : jdl::LampOutput
{
    void sendPattern(quint8 pattern) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        patterns.append(pattern);
    }
    bool isPresent() const override { return present; }
    QString name() const override { return QStringLiteral("sortie d'essai"); }
    QList<int> received() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return patterns;
    }

    std::atomic<bool> present{true};
    mutable std::mutex mutex;
    QList<int> patterns;
};

// A manual engine with two recording sources and one output, its clock at kStart.
struct Rig
{
    LampBank lamps;
    LampEngine engine{lamps};
    RecordingSource flasher{engine, 1};
    RecordingSource player{engine, 2};
    RecordingOutput output;

    Rig()
    {
        engine.setSources(&flasher, &player);
        engine.addOutput(&output);
        engine.advanceTo(kStart);
    }
};

QList<qint64> offsets(const std::vector<qint64> &times)
{
    QList<qint64> out;
    for (qint64 t : times)
        out << (t - kStart) / kMs;
    return out;
}

} // namespace

class TestLampEngine : public QObject
{
    Q_OBJECT
private slots:
    void ticksStayOnTheGrid();
    void lateWakeRunsOneTickAndSkipsTheRest_data();
    void lateWakeRunsOneTickAndSkipsTheRest();
    void playerPeriodZeroGivesNoTicks();
    void newPlayerPeriodStartsCountingWhenSet();
    void switchingDriversStartsTheNewOneAPeriodLater();
    void patternsReachPresentOutputsInCommandOrder();
    void externalPatternStandsInForTheShowUntilReleased();
    void externalPatternReleasedBeforeAnyShowLeavesTheOutputsDark();
    void dmxPatternWinsOverTheSounds();
    void changesFromOutsideTheShowKeepTheLampsPace_data();
    void changesFromOutsideTheShowKeepTheLampsPace();
    void batchIsAppliedWhole();
    void threadKeepsOneDriverUnderConcurrentCommands();
    void threadShowsTheLampsAsTheEyeSeesThem_data();
    void threadShowsTheLampsAsTheEyeSeesThem();
    void threadPublishesAtTheScreensPace();
};

void TestLampEngine::ticksStayOnTheGrid()
{
    Rig r;
    r.engine.enableFlasher();
    r.engine.advanceTo(kStart + 95 * kMs);
    QCOMPARE(offsets(r.flasher.times), (QList<qint64>{10, 20, 30, 40, 50, 60, 70, 80, 90}));
    QCOMPARE(r.output.received(), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    QCOMPARE(r.engine.lastPattern(), 9);
    QCOMPARE(r.engine.tickCount(), quint64(9));
    QVERIFY(r.player.times.empty());
    // Enabling the driver already running changes nothing.
    r.engine.enableFlasher();
    r.engine.advanceTo(kStart + 100 * kMs);
    QCOMPARE(offsets(r.flasher.times).last(), 100);
}

void TestLampEngine::lateWakeRunsOneTickAndSkipsTheRest_data()
{
    QTest::addColumn<int>("wakeMs");        // the one wake-up, from the start
    QTest::addColumn<int>("skipped");
    QTest::addColumn<QList<qint64>>("ticks");   // up to 100 ms
    QTest::newRow("on time") << 10 << 0 << QList<qint64>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    QTest::newRow("within its period") << 17 << 0 << QList<qint64>{17, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    QTest::newRow("exactly one period late") << 20 << 1 << QList<qint64>{20, 30, 40, 50, 60, 70, 80, 90, 100};
    QTest::newRow("three periods and a half late") << 45 << 3 << QList<qint64>{45, 50, 60, 70, 80, 90, 100};
}

void TestLampEngine::lateWakeRunsOneTickAndSkipsTheRest()
{
    QFETCH(int, wakeMs);
    QFETCH(int, skipped);
    QFETCH(QList<qint64>, ticks);
    Rig r;
    r.engine.enableFlasher();
    r.engine.wakeAt(kStart + wakeMs * kMs);
    QCOMPARE(r.engine.skippedTicks(), quint64(skipped));
    // Then punctual again: the deadlines stay on the 10 ms grid.
    r.engine.advanceTo(kStart + 100 * kMs);
    QCOMPARE(offsets(r.flasher.times), ticks);
    QCOMPARE(r.engine.skippedTicks(), quint64(skipped));
}

void TestLampEngine::playerPeriodZeroGivesNoTicks()
{
    Rig r;
    r.engine.enablePlayer();
    r.engine.setPlayerPeriod(0);
    r.engine.advanceTo(kStart + 1000 * kMs);
    QVERIFY(r.player.times.empty());
    QCOMPARE(r.engine.driver(), Driver::Player);   // still enabled
    QCOMPARE(r.engine.playerPeriod(), 0);

    // A negative period changes nothing; a non-zero one counts from now.
    r.engine.setPlayerPeriod(-15);
    r.engine.advanceTo(kStart + 1100 * kMs);
    QVERIFY(r.player.times.empty());
    r.engine.setPlayerPeriod(15);
    r.engine.advanceTo(kStart + 1150 * kMs);
    QCOMPARE(offsets(r.player.times), (QList<qint64>{1115, 1130, 1145}));

    // A period of 0 set before the player is enabled: no ticks either.
    Rig s;
    s.engine.setPlayerPeriod(0);
    s.engine.enablePlayer();
    s.engine.advanceTo(kStart + 500 * kMs);
    QVERIFY(s.player.times.empty());
}

void TestLampEngine::newPlayerPeriodStartsCountingWhenSet()
{
    Rig r;
    r.engine.enablePlayer();                 // 20 ms at start
    r.engine.advanceTo(kStart + 45 * kMs);   // ticks at 20, 40
    r.engine.setPlayerPeriod(30);            // counts from 45
    r.engine.advanceTo(kStart + 110 * kMs);  // 75, 105
    r.engine.setPlayerPeriod(30);            // the same period: no restart
    r.engine.advanceTo(kStart + 140 * kMs);  // 135
    QCOMPARE(offsets(r.player.times), (QList<qint64>{20, 40, 75, 105, 135}));

    // Set while the player is stopped, it applies when it is enabled.
    r.engine.disablePlayer();
    r.engine.setPlayerPeriod(50);
    r.engine.advanceTo(kStart + 200 * kMs);
    r.engine.enablePlayer();
    r.engine.advanceTo(kStart + 300 * kMs);
    QCOMPARE(offsets(r.player.times).mid(5), (QList<qint64>{250, 300}));
    QCOMPARE(r.engine.playerPeriod(), 50);
}

void TestLampEngine::switchingDriversStartsTheNewOneAPeriodLater()
{
    Rig r;
    r.engine.enableFlasher();
    r.engine.advanceTo(kStart + 35 * kMs);   // flasher at 10, 20, 30
    r.engine.enablePlayer();                 // the flasher stops at once
    r.engine.advanceTo(kStart + 80 * kMs);   // player at 55, 75
    r.engine.disableFlasher();               // not the running one: nothing changes
    r.engine.advanceTo(kStart + 100 * kMs);  // player at 95
    r.engine.disablePlayer();
    r.engine.advanceTo(kStart + 200 * kMs);
    QCOMPARE(offsets(r.flasher.times), (QList<qint64>{10, 20, 30}));
    QCOMPARE(offsets(r.player.times), (QList<qint64>{55, 75, 95}));
    QCOMPARE(r.engine.driver(), Driver::None);
}

void TestLampEngine::patternsReachPresentOutputsInCommandOrder()
{
    Rig r;
    RecordingOutput absent;
    absent.present = false;
    RecordingOutput second;
    r.engine.addOutput(&absent);
    r.engine.addOutput(&second);
    r.engine.addOutput(&second);   // once is enough
    QCOMPARE(r.engine.outputs().size(), size_t(3));
    QCOMPARE(r.engine.lastPattern(), -1);

    r.engine.enableFlasher();
    r.engine.advanceTo(kStart + 20 * kMs);   // 1, 2
    r.engine.disableFlasher();
    r.engine.sendPattern(255);               // the lamp test
    r.engine.tickNow(Driver::Player);        // 1 from the player, whatever runs
    r.player.sends = false;
    r.engine.tickNow(Driver::Player);        // a tick that sends nothing
    r.engine.advanceTo(kStart + 100 * kMs);
    QCOMPARE(r.output.received(), (QList<int>{1, 2, 255, 1}));
    QCOMPARE(second.received(), r.output.received());
    QVERIFY(absent.received().isEmpty());
    QCOMPARE(r.engine.lastPattern(), 1);

    // A replaced output is never used again; its place is kept.
    RecordingOutput replacement;
    r.engine.replaceOutput(&r.output, &replacement);
    r.engine.sendPattern(7);
    QCOMPARE(r.engine.outputs().front(), static_cast<jdl::LampOutput *>(&replacement));
    QCOMPARE(replacement.received(), QList<int>{7});
    QCOMPARE(r.output.received().size(), 4);
}

void TestLampEngine::externalPatternStandsInForTheShowUntilReleased()
{
    Rig r;
    using Override = LampEngine::Override;
    r.engine.enableFlasher();
    r.engine.advanceTo(kStart + 10 * kMs);            // the show hands 1
    r.engine.holdExternalPattern(Source::Sound, 0x81);   // shown on the indicators at once...
    QCOMPARE(r.engine.externalPattern(), 0x81);
    QCOMPARE(r.engine.lampBits() & 0xFF, 0x81);
    QCOMPARE(r.engine.lastPattern(), 1);               // ...and by the next tick on the outputs
    r.engine.advanceTo(kStart + 20 * kMs);            // the show ticks on (2) underneath
    QCOMPARE(r.engine.lastPattern(), 0x81);
    r.engine.holdExternalPattern(Source::Sound, 0x81);   // the same pattern again: nothing new
    r.engine.holdExternalPattern(Source::Sound, 0x0F);
    r.engine.setOverride(Override::Flash);             // flash lights everything,
    QCOMPARE(r.engine.lampBits() & 0xFF, 0xFF);
    r.engine.setOverride(Override::Blackout);          // blackout wins,
    QCOMPARE(r.engine.lampBits() & 0xFF, 0);
    r.engine.setOverride(Override::None);              // and within one tick the newest goes out
    r.engine.advanceTo(kStart + 30 * kMs);            // show 3, shown as the external pattern
    r.engine.releaseExternalPattern(Source::Sound);
    r.engine.releaseExternalPattern(Source::Sound);    // twice is harmless
    QCOMPARE(r.engine.externalPattern(), -1);
    r.engine.advanceTo(kStart + 40 * kMs);            // the show's own 4
    QCOMPARE(r.output.received(), (QList<int>{1, 0x81, 0x0F, 4}));
    QCOMPARE(r.flasher.count, 4);

    // Without a driver, a change goes out at once when the last report is a
    // period old; flash over an external pattern lights everything.
    r.engine.disableFlasher();
    r.engine.advanceTo(kStart + 60 * kMs);
    r.engine.holdExternalPattern(Source::Sound, 0x10);
    QCOMPARE(r.engine.lastPattern(), 0x10);
    r.engine.advanceTo(kStart + 70 * kMs);
    r.engine.setOverride(Override::Flash);
    QCOMPARE(r.engine.lastPattern(), 0xFF);
    QCOMPARE(r.engine.lampBits() & 0xFF, 0xFF);
    r.engine.setOverride(Override::None);              // 0 ms later: waits for its slot
    QCOMPARE(r.engine.lastPattern(), 0xFF);
    r.engine.advanceTo(kStart + 80 * kMs);
    QCOMPARE(r.engine.lastPattern(), 0x10);
}

void TestLampEngine::externalPatternReleasedBeforeAnyShowLeavesTheOutputsDark()
{
    Rig r;
    r.engine.releaseExternalPattern(Source::Sound);                 // nothing held, nothing sent
    QVERIFY(r.output.received().isEmpty());
    r.engine.holdExternalPattern(Source::Sound, 0x42);   // the first report goes at once
    r.engine.releaseExternalPattern(Source::Sound);
    r.engine.advanceTo(kStart + 10 * kMs);
    QCOMPARE(r.output.received(), (QList<int>{0x42, 0}));
    QCOMPARE(r.engine.lampBits() & 0xFF, 0);
}

void TestLampEngine::dmxPatternWinsOverTheSounds()
{
    Rig r;
    auto step = [&r](int ms) { r.engine.advanceTo(kStart + ms * kMs); };
    r.engine.holdExternalPattern(Source::Sound, 0x03);
    step(10);
    r.engine.holdExternalPattern(Source::Dmx, 0x30);   // DMX takes the lamps
    step(20);
    r.engine.holdExternalPattern(Source::Sound, 0x07); // the sound goes on underneath, unseen
    QCOMPARE(r.engine.externalPattern(), 0x30);
    step(30);
    r.engine.releaseExternalPattern(Source::Dmx);      // the sound's latest
    step(40);
    r.engine.releaseExternalPattern(Source::Sound);    // then the show's (none yet: dark)
    QCOMPARE(r.output.received(), (QList<int>{0x03, 0x30, 0x07, 0}));
    QCOMPARE(r.engine.externalPattern(), -1);
}

// Flash bounced by a pad ten thousand times a second, and a universe
// changing every 0.3 ms, over a slow animation: the outputs get at most one
// report a period, the newest state each time, and the last change goes out
// within one period.
void TestLampEngine::changesFromOutsideTheShowKeepTheLampsPace_data()
{
    QTest::addColumn<bool>("dmx");
    QTest::addColumn<bool>("flasher");   // else a slow animation
    QTest::newRow("flash bouncing, animation") << false << false;
    QTest::newRow("universe flood, animation") << true << false;
    QTest::newRow("flash bouncing, flasher") << false << true;
    QTest::newRow("universe flood, flasher") << true << true;
}

void TestLampEngine::changesFromOutsideTheShowKeepTheLampsPace()
{
    QFETCH(bool, dmx);
    QFETCH(bool, flasher);
    LampBank lamps;
    LampEngine engine{lamps};
    RecordingSource flasherSource{engine, 1};
    RecordingSource player{engine, 2};
    RecordingSource &show = flasher ? flasherSource : player;
    struct TimedOutput : RecordingOutput {
        LampEngine *engine = nullptr;
        std::vector<qint64> times;
        void sendPattern(quint8 pattern) override
        {
            times.push_back(engine->manualNowNs());
            RecordingOutput::sendPattern(pattern);
        }
    } output;
    output.engine = &engine;
    engine.setSources(&flasherSource, &player);
    engine.addOutput(&output);
    engine.advanceTo(kStart);
    engine.setPlayerPeriod(300);
    if (flasher)
        engine.enableFlasher();
    else
        engine.enablePlayer();
    const qint64 floodStart = kStart + 300 * kMs;   // the show's first steps are out
    engine.advanceTo(floodStart);
    QVERIFY(!output.received().isEmpty());

    constexpr qint64 kStepNs = 100'000;   // 0.1 ms
    constexpr int kSteps = 5000;          // 0.5 s
    int lastChange = 0;
    qint64 lastChangeNs = 0;
    for (int i = 1; i <= kSteps; ++i) {
        const qint64 now = floodStart + i * kStepNs;
        engine.advanceTo(now);
        if (dmx) {
            lastChange = (i * 37) & 0xFF;
            engine.holdExternalPattern(Source::Dmx, quint8(lastChange));
        } else {
            engine.setOverride(i % 2 ? LampEngine::Override::Flash : LampEngine::Override::None);
            lastChange = i % 2 ? 0xFF : 0;
        }
        lastChangeNs = now;
    }
    engine.advanceTo(lastChangeNs + 10 * kMs);
    if (!dmx && lastChange == 0)
        lastChange = show.count & 0xFF;   // flash let go: the show's own last step

    const QList<int> got = output.received();
    QVERIFY(!got.isEmpty());
    QCOMPARE(got.last(), lastChange);
    QVERIFY2(output.times.back() - lastChangeNs <= 10 * kMs, "the last change waited more than a period");
    // A report that is not one of the show's own steps comes a period or
    // more after the one before it; under the flasher, every report is a
    // tick's.
    for (size_t k = 1; k < output.times.size(); ++k) {
        const bool step = std::find(show.times.begin(), show.times.end(), output.times[k]) != show.times.end();
        if (flasher)
            QVERIFY2(step, "a report between two ticks of the flasher");
        if (step)
            continue;
        QVERIFY2(output.times[k] - output.times[k - 1] >= 10 * kMs,
                 qPrintable(QStringLiteral("two reports %1 µs apart").arg((output.times[k] - output.times[k - 1]) / 1000)));
    }
    // One report a period at most, and the show's own steps.
    QVERIFY2(got.size() <= (flasher ? 82 : 54), qPrintable(QStringLiteral("%1 reports").arg(got.size())));
    QVERIFY2(got.size() >= 40, qPrintable(QStringLiteral("only %1 reports: changes were dropped").arg(got.size())));
}

void TestLampEngine::batchIsAppliedWhole()
{
    // On the thread: the lamp clicks and the lamp test of one GUI action
    // land between two ticks, never around one.
    Rig r;
    r.engine.startThread(false);
    r.engine.enableFlasher();
    for (int round = 0; round < 50; ++round) {
        quint64 ticksBefore = 0;
        quint64 ticksAfter = 0;
        {
            LampEngine::Batch batch(r.engine);
            r.engine.run([&] { ticksBefore = r.engine.tickCount(); });
            r.engine.toggleLamp(8);
            r.engine.disableFlasher();
            r.engine.run([&] { ticksAfter = r.engine.tickCount(); });
            r.engine.enableFlasher();
            QThread::usleep(300);   // the engine keeps ticking meanwhile
        }
        r.engine.waitUntilApplied();
        QCOMPARE(ticksAfter, ticksBefore);
    }
    r.engine.stopThread();
    QCOMPARE(r.engine.scheduling(), LampEngine::Scheduling::Manual);
}

void TestLampEngine::threadKeepsOneDriverUnderConcurrentCommands()
{
    LampBank lamps;
    LampEngine engine(lamps);
    std::vector<std::pair<int, qint64>> ticks;   // the engine's thread only, until it stops
    RecordingSource flasher(engine, 1, &ticks);
    RecordingSource player(engine, 2, &ticks);
    engine.setSources(&flasher, &player);
    RecordingOutput output;
    engine.addOutput(&output);
    engine.startThread();
    engine.setPlayerPeriod(15);

    // Three threads throw enable and disable commands at the engine: a
    // burst at once, then a pause that lets the driver left enabled tick.
    std::atomic<bool> go{true};
    std::vector<std::thread> posters;
    for (int p = 0; p < 3; ++p) {
        posters.emplace_back([&, p] {
            int n = p;
            while (go.load()) {
                for (int burst = 0; burst < 5; ++burst) {
                    switch (n++ % 4) {
                    case 0: engine.enableFlasher(); break;
                    case 1: engine.enablePlayer(); break;
                    case 2: engine.disableFlasher(); break;
                    case 3: engine.disablePlayer(); break;
                    }
                }
                n += p + 1;
                std::this_thread::sleep_for(std::chrono::milliseconds(23 + 11 * p));
            }
        });
    }
    QTest::qWait(800);
    go = false;
    for (std::thread &t : posters)
        t.join();
    engine.enablePlayer();
    engine.waitUntilApplied();
    const qint64 settledNs = jdl::steadyClockNs();
    QCOMPARE(engine.driver(), Driver::Player);
    QTest::qWait(100);
    engine.stopThread();   // joins: the logs are ours now

    QVERIFY2(ticks.size() > 10, "the sources ticked");
    // A hand-over never lets the two drivers tick within a period of each
    // other: the newly enabled one starts a whole period after the switch,
    // which came after the other's last tick.
    for (size_t i = 1; i < ticks.size(); ++i) {
        const auto &[fromId, fromNs] = ticks[i - 1];
        const auto &[toId, toNs] = ticks[i];
        if (fromId == toId)
            continue;
        const qint64 period = (toId == 1 ? 10 : 15) * kMs;
        QVERIFY2(toNs - fromNs >= period,
                 qPrintable(QStringLiteral("tick %1: %2 ms after the other driver's")
                                .arg(i).arg(double(toNs - fromNs) / kMs)));
    }
    // The last command wins: only the player ticked once it was applied.
    int afterwards = 0;
    for (const auto &[id, ns] : ticks) {
        if (ns > settledNs) {
            QCOMPARE(id, 2);
            ++afterwards;
        }
    }
    QVERIFY(afterwards >= 2);
    QCOMPARE(output.received().size(), int(ticks.size()));
}

void TestLampEngine::threadShowsTheLampsAsTheEyeSeesThem_data()
{
    QTest::addColumn<int>("toggleEvery");   // ticks of 10 ms between flips of indicator 0
    // Flipping every tick (the flasher's fastest level) is far beyond what
    // the eye follows: the lamp shows lit, steadily, and the screen hears
    // of it once, not at some slower false rhythm of samples.
    QTest::newRow("every tick") << 1;
    QTest::newRow("every other tick") << 2;
    // Each state lasting longer than two frames shows, every one of them.
    QTest::newRow("every 8 ticks") << 8;
}

void TestLampEngine::threadShowsTheLampsAsTheEyeSeesThem()
{
    QFETCH(int, toggleEvery);
    Rig r;
    r.flasher.toggles = &r.lamps;
    r.flasher.toggleEvery = toggleEvery;
    QCoreApplication::processEvents();   // the manual engine's own notice, before the thread
    QList<bool> shown;   // indicator 0 at each notice, as the GUI thread reads it
    connect(&r.engine, &LampEngine::published, this, [&] { shown << r.engine.isLampLit(0); });
    r.engine.startThread(false);
    r.engine.enableFlasher();
    const qint64 from = jdl::steadyClockNs();
    QTest::qWait(600);
    r.engine.disableFlasher();
    r.engine.waitUntilApplied();
    const double elapsedMs = double(jdl::steadyClockNs() - from) / kMs;
    const quint64 ticks = r.engine.tickCount();
    r.engine.stopThread();
    QCoreApplication::processEvents();
    QVERIFY2(double(ticks) >= elapsedMs / 10 * 0.5, qPrintable(QString::number(ticks)));
    const QString seen = [&] {
        QString text;
        for (bool lit : shown)
            text += lit ? QLatin1Char('1') : QLatin1Char('0');
        return text;
    }();
    // Never more than a frame's notice a frame, and each tells of a change.
    QVERIFY2(shown.size() <= elapsedMs / LampEngine::kPublishPeriodMs + 2, qPrintable(seen));
    for (int i = 1; i < shown.size(); ++i)
        QVERIFY2(shown.at(i) != shown.at(i - 1), qPrintable(seen));
    const int darkStates = int(ticks / quint64(2 * toggleEvery));   // lit first, then dark, ...
    if (toggleEvery * 10 < LampEngine::kPublishPeriodMs) {
        // Lit from the first tick on; a dark frame only if the engine's
        // thread was held up for a whole frame.
        QVERIFY2(!shown.isEmpty() && shown.first(), qPrintable(seen));
        QVERIFY2(shown.count(false) <= 2, qPrintable(seen));
    } else {
        QVERIFY2(qAbs(shown.count(false) - darkStates) <= 1,
                 qPrintable(QStringLiteral("%1 dark states, seen %2").arg(darkStates).arg(seen)));
    }
}

void TestLampEngine::threadPublishesAtTheScreensPace()
{
    // Ticks that change no indicator wake nobody.
    {
        Rig r;
        QSignalSpy published(&r.engine, &LampEngine::published);
        r.engine.startThread(false);
        r.engine.enableFlasher();
        r.engine.waitUntilApplied();
        QTest::qWait(2 * LampEngine::kPublishPeriodMs + 10);   // the switch's notice
        published.clear();
        const quint64 before = r.engine.tickCount();
        QTest::qWait(300);
        const quint64 ticks = r.engine.tickCount() - before;
        r.engine.stopThread();
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        QCOMPARE(published.count(), 0);
    }
}

QTEST_GUILESS_MAIN(TestLampEngine)
#include "test_lampengine.moc"
