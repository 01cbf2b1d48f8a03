/*
 * Checks a MIDI clock reader and sender against computed times in nanoseconds, so hours of clock
 * are tested without waiting. Bytes enter the reader with an explicit timestamp, and the tests
 * then ask for tempo, state and song position at a chosen time. The reader carries its window,
 * song count and refusals from one byte to the next, so the order of feeds within a test matters
 * and each case builds a fresh reader. The sender works the other way, computing clock times from
 * a tempo and a start, and the last test feeds its output to the reader.
 */
#include <QTest>

#include "midi/midiclock.h"

#include <cmath>
#include <random>
#include <type_traits>

using jdl::MidiClockReader;
using jdl::MidiClockSender;
using State = MidiClockReader::State;
using Event = MidiClockReader::Event;
using Refusal = MidiClockReader::Refusal;

namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kStart = 5'000 * kMs; // an arbitrary steady-clock origin

// MIDI sends 24 clocks a beat, so 120 BPM gives 60e9 / 2880, about 20.83 ms.
double periodNs(double bpm)
{
    return 60e9 / (24 * bpm);
}

// Feeds the clocks of a steady source: clock i at start + i periods, moved
// by a uniform jitter of ±jitterNs; returns the time of the last one.
std::int64_t feedClocks(MidiClockReader &reader, double bpm, std::int64_t startNs, int first, int count,
                        std::int64_t jitterNs = 0, unsigned seed = 1)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::int64_t> jitter(-jitterNs, jitterNs);
    std::int64_t t = startNs;
    // The index counts from startNs, not from the first clock of this call, so a later call with a
    // higher first continues the same grid, and rounding does not add up.
    for (int i = first; i < first + count; ++i) {
        t = startNs + std::llround(i * periodNs(bpm)) + (jitterNs ? jitter(random) : 0);
        reader.feed(t, 0xF8);
    }
    return t;
}

} // namespace

// Qt Test runs the private slots in order of declaration and calls a slot once for each row of the
// slot named like it with _data.
class TestMidiClock : public QObject
{
    Q_OBJECT
private slots:
    void holdsNoResourceOfItsOwn();
    void readsASteadyClockInTwoBeats_data();
    void readsASteadyClockInTwoBeats();
    void oneLateClockDoesNotJoltTempoOrPhase_data();
    void oneLateClockDoesNotJoltTempoOrPhase();
    void followsATempoChange();
    void reportsTheClockLostAfterHalfASecond();
    void followsStartStopContinueAndSongPosition();
    void refusesFloodsAndAbsurdTempi_data();
    void refusesFloodsAndAbsurdTempi();
    void aFloodOverALockedClockNeverGivesItsTempo();
    void garbageBytesLeaveTheClockAlone();
    void sendsClocksWithoutDrift_data();
    void sendsClocksWithoutDrift();
    void readsWhatItSends();
};

void TestMidiClock::holdsNoResourceOfItsOwn()
{
    // Nothing to allocate or free: the window is a fixed array inside.
    static_assert(std::is_trivially_destructible_v<MidiClockReader>);
    static_assert(std::is_trivially_copyable_v<MidiClockReader>);
    MidiClockReader reader;
    QCOMPARE(reader.state(0), State::Waiting);
    QCOMPARE(reader.bpm(0), 0.0);
}

void TestMidiClock::readsASteadyClockInTwoBeats_data()
{
    QTest::addColumn<double>("bpm");
    // The column type, the row values and QFETCH must name the same type, hence the casts from
    // std::int64_t to qint64.
    QTest::addColumn<qint64>("jitterNs");
    QTest::newRow("20 BPM") << 20.0 << qint64(0);
    QTest::newRow("60 BPM") << 60.0 << qint64(0);
    QTest::newRow("128 BPM") << 128.0 << qint64(0);
    QTest::newRow("174.5 BPM") << 174.5 << qint64(0);
    QTest::newRow("300 BPM") << 300.0 << qint64(0);
    QTest::newRow("60 BPM, ±1 ms jitter") << 60.0 << qint64(kMs);
    QTest::newRow("90 BPM, ±1 ms jitter") << 90.0 << qint64(kMs);
    QTest::newRow("120 BPM, ±1 ms jitter") << 120.0 << qint64(kMs);
}

void TestMidiClock::readsASteadyClockInTwoBeats()
{
    QFETCH(double, bpm);
    QFETCH(qint64, jitterNs);
    for (unsigned seed = 1; seed <= 5; ++seed) {
        MidiClockReader reader;
        QCOMPARE(reader.feed(kStart - kMs, 0xFA), Event::Started);
        // Clocks 0 to 47: two beats' worth, though they span only 47 periods.
        const std::int64_t last = feedClocks(reader, bpm, kStart, 0, 48, jitterNs, seed);
        QCOMPARE(reader.state(last), State::Locked);
        QVERIFY2(std::abs(reader.bpm(last) - bpm) < 0.1, qPrintable(QString::number(reader.bpm(last))));
        // The phase half a clock after the 48th clock's ideal time: 47.5 clocks.
        const std::int64_t between = kStart + std::llround(47.5 * periodNs(bpm));
        const double beats = reader.beatsAt(between);
        // A tenth of a clock is allowed. At 120 BPM that is about 2.1 ms, twice the largest
        // jitter.
        QVERIFY2(std::abs(beats - 47.5 / 24) < 0.1 / 24, qPrintable(QString::number(beats)));
        // Without jitter the seed changes nothing, so one pass is enough.
        if (jitterNs == 0)
            break;
    }
}

void TestMidiClock::oneLateClockDoesNotJoltTempoOrPhase_data()
{
    QTest::addColumn<qint64>("lateNs");
    QTest::newRow("3 ms late, inside the fit") << qint64(3 * kMs);
    QTest::newRow("10 ms late, kept out of the fit") << qint64(10 * kMs);
    // A period at 120 BPM is 20.83 ms, so clock 61 follows this late clock by only 0.83 ms and
    // both must still be counted.
    QTest::newRow("20 ms late, nearly a whole clock") << qint64(20 * kMs);
}

void TestMidiClock::oneLateClockDoesNotJoltTempoOrPhase()
{
    QFETCH(qint64, lateNs);
    const double bpm = 120.0;
    MidiClockReader reader;
    reader.feed(kStart - kMs, 0xFA);
    // Feeds clocks 0 to 59 and leaves number 60 to be sent late by hand.
    feedClocks(reader, bpm, kStart, 0, 60);
    const std::int64_t lateAt = kStart + std::llround(60 * periodNs(bpm)) + lateNs;
    reader.feed(lateAt, 0xF8);
    QVERIFY(std::abs(reader.bpm(lateAt) - bpm) < 0.1);
    // Before the late clock arrives the phase waits at most one clock ahead.
    const std::int64_t justBefore = lateAt - 1;
    // Clock 60 stands at 60/24 beats, so one clock ahead is 61/24. The small extra absorbs
    // floating-point rounding.
    QVERIFY(reader.beatsAt(justBefore) <= 61.0 / 24 + 1e-9);
    const std::int64_t last = feedClocks(reader, bpm, kStart, 61, 30);
    QVERIFY2(std::abs(reader.bpm(last) - bpm) < 0.1, qPrintable(QString::number(reader.bpm(last))));
    // The last clock is number 90. A late clock that was lost or counted twice would put the phase
    // a whole clock off, far beyond the 0.05 allowed.
    QVERIFY(std::abs(reader.beatsAt(last) - 90.0 / 24) < 0.05 / 24);
}

void TestMidiClock::followsATempoChange()
{
    MidiClockReader reader;
    const std::int64_t last = feedClocks(reader, 120.0, kStart, 0, 96);
    // From 120 to 90 BPM: the new clocks run off the old line and take over.
    const std::int64_t from = last - std::llround(96 * periodNs(90.0)) + std::llround(periodNs(120.0));
    // The start is shifted back by 96 of the slower periods, so clock 96 lands one 120 BPM period
    // after clock 95 and only the gaps after it widen, to 27.78 ms.
    const std::int64_t end = feedClocks(reader, 90.0, from, 96, 72);
    QCOMPARE(reader.state(end), State::Locked);
    QVERIFY2(std::abs(reader.bpm(end) - 90.0) < 0.1, qPrintable(QString::number(reader.bpm(end))));
}

void TestMidiClock::reportsTheClockLostAfterHalfASecond()
{
    MidiClockReader reader;
    const std::int64_t last = feedClocks(reader, 100.0, kStart, 0, 48);
    QCOMPARE(reader.poll(last + 400 * kMs), Event::None);
    // Exactly 500 ms of silence still counts as locked; the loss shows at 501 ms.
    QCOMPARE(reader.state(last + 500 * kMs), State::Locked);
    QCOMPARE(reader.poll(last + 501 * kMs), Event::Lost);
    QCOMPARE(reader.poll(last + 600 * kMs), Event::None); // reported once
    QCOMPARE(reader.state(last + 600 * kMs), State::Lost);
    QCOMPARE(reader.bpm(last + 600 * kMs), 0.0);

    // Back after two seconds: locks again on fresh clocks only.
    const std::int64_t again = last + 2'000 * kMs;
    reader.feed(again, 0xF8);
    QCOMPARE(reader.state(again), State::Locking);
    // The clock at again was number 0, so these are 1 to 47. The tempo differs from the earlier
    // 100 BPM, so clocks kept from before the loss would spoil the result.
    const std::int64_t end = feedClocks(reader, 140.0, again, 1, 47);
    QVERIFY(std::abs(reader.bpm(end) - 140.0) < 0.1);

    // A clock that itself comes after the loss reports it when nobody polled.
    MidiClockReader unpolled;
    const std::int64_t t = feedClocks(unpolled, 100.0, kStart, 0, 24);
    QCOMPARE(unpolled.feed(t + 900 * kMs, 0xF8), Event::Lost);
}

void TestMidiClock::followsStartStopContinueAndSongPosition()
{
    const double bpm = 120.0;
    const double p = periodNs(bpm);
    MidiClockReader reader;
    // Clocks before Start give the tempo but do not move the song.
    std::int64_t t = feedClocks(reader, bpm, kStart, 0, 24);
    QVERIFY(!reader.running());
    QCOMPARE(reader.beatsAt(t), 0.0);

    // Start only arms the count: the position stays at 0 until the next clock, which becomes song
    // clock 0.
    QCOMPARE(reader.feed(t + 1, 0xFA), Event::Started);
    QCOMPARE(reader.beatsAt(t + 2), 0.0);
    t = feedClocks(reader, bpm, kStart, 24, 48); // clocks 24..71 are song clocks 0..47
    QVERIFY(std::abs(reader.beatsAt(t) - 47.0 / 24) < 0.01 / 24);
    QVERIFY(std::abs(reader.beatsAt(t + std::llround(p / 2)) - 47.5 / 24) < 0.01 / 24);

    QCOMPARE(reader.feed(t + 1, 0xFC), Event::Stopped);
    QCOMPARE(reader.beatsAt(t + 5 * kMs), 2.0); // the song holds at the next clock
    // Clocks 72 to 95 arrive while stopped and must not be counted.
    t = feedClocks(reader, bpm, kStart, 72, 24);
    QCOMPARE(reader.beatsAt(t), 2.0);
    QVERIFY(std::abs(reader.bpm(t) - bpm) < 0.1); // the tempo is still followed

    // Song position 16 sixteenths (4 beats), a clock between its data bytes.
    reader.feed(t + 1, 0xF2);
    // The low seven bits come first: 0x10 then 0x00 is 16 + 0 * 128. A sixteenth is 6 clocks, so
    // the song moves to clock 96, or 4 beats.
    reader.feed(t + 2, 0x10);
    reader.feed(t + std::llround(p), 0xF8);
    QCOMPARE(reader.feed(t + std::llround(p) + 1, 0x00), Event::SongPosition);
    QCOMPARE(reader.beatsAt(t + std::llround(p) + 2), 4.0);
    // The clock sent between the data bytes was number 96 of the grid, so the next call starts at
    // 97.
    t += std::llround(p);

    QCOMPARE(reader.feed(t + 3, 0xFB), Event::Continued);
    t = feedClocks(reader, bpm, kStart, 97, 25); // song clocks 96..120
    QVERIFY(std::abs(reader.beatsAt(t) - 5.0) < 0.01 / 24);

    // Song position while running moves the song, not the tempo.
    reader.feed(t + 1, 0xF2);
    reader.feed(t + 2, 0x00);
    reader.feed(t + 3, 0x01); // 128 sixteenths: 32 beats
    // Clock 122 is the first after the move and stands at 32 beats, so clock 145 is 23 clocks
    // further.
    t = feedClocks(reader, bpm, kStart, 122, 24);
    QVERIFY(std::abs(reader.beatsAt(t) - (32.0 + 23.0 / 24)) < 0.01 / 24);
    QVERIFY(std::abs(reader.bpm(t) - bpm) < 0.1);

    // Start goes back to the top.
    reader.feed(t + 1, 0xFA);
    // Clocks 146 to 158 become song clocks 0 to 12, half a beat.
    t = feedClocks(reader, bpm, kStart, 146, 13);
    QVERIFY(std::abs(reader.beatsAt(t) - 12.0 / 24) < 0.01 / 24);
}

void TestMidiClock::refusesFloodsAndAbsurdTempi_data()
{
    QTest::addColumn<double>("bpm");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<Refusal>("refusal");
    QTest::newRow("10 000 clocks a second") << 10000.0 * 60 / 24 << 3 << Refusal::ClockTooSoon;
    QTest::newRow("1 000 BPM") << 1000.0 << 3 << Refusal::ClockTooSoon;
    // Clocks 6.25 ms apart are far enough apart to be accepted one by one, so it is the measured
    // tempo that is refused. At 1 000 BPM they are 2.5 ms apart and are dropped singly.
    QTest::newRow("400 BPM") << 400.0 << 3 << Refusal::TempoTooHigh;
    QTest::newRow("10 BPM") << 10.0 << 20 << Refusal::TempoTooLow;
    // Clocks 2.5 s apart exceed the half-second limit, so no tempo is ever measured and nothing is
    // refused. At 10 BPM the 250 ms gap stays within it.
    QTest::newRow("1 BPM: every clock comes after a loss") << 1.0 << 60 << Refusal::None;
}

void TestMidiClock::refusesFloodsAndAbsurdTempi()
{
    QFETCH(double, bpm);
    QFETCH(int, seconds);
    QFETCH(Refusal, refusal);
    MidiClockReader reader;
    reader.feed(kStart - 1, 0xFA);
    const int clocks = int(seconds * bpm * 24 / 60);
    bool everLocked = false;
    for (int i = 0; i < clocks; ++i) {
        const std::int64_t t = kStart + std::llround(i * periodNs(bpm));
        reader.feed(t, 0xF8);
        // Checked after every clock, since a brief lock in the middle would not show at the end.
        everLocked = everLocked || reader.state(t) == State::Locked || reader.bpm(t) != 0.0;
    }
    QVERIFY(!everLocked);
    QCOMPARE(reader.lastRefusal(), refusal);
    const std::int64_t end = kStart + std::llround((clocks - 1) * periodNs(bpm));
    if (refusal == Refusal::TempoTooLow || refusal == Refusal::TempoTooHigh) {
        QCOMPARE(reader.state(end), State::OutOfRange);
        QVERIFY(std::abs(reader.refusedBpm() - bpm) < 0.5);
    }
    if (refusal == Refusal::ClockTooSoon) { // dropped clocks do not move the song
        // At 1 000 BPM 1 200 clocks are sent and at least 1 199 must be dropped. Judging a clock
        // only by its distance from the last accepted one would let some through.
        QVERIFY(reader.droppedClocks() >= clocks - 1);
        QVERIFY(reader.beatsAt(end) <= 1.0 / 24); // the first clock only
    }

    // A sane clock afterwards is followed again.
    const std::int64_t from = kStart + std::llround(clocks * periodNs(bpm)) + 1'000 * kMs;
    // The extra second of silence is longer than the loss limit, so the reader begins again with
    // these clocks.
    const std::int64_t sane = feedClocks(reader, 120.0, from, 0, 48);
    QVERIFY(std::abs(reader.bpm(sane) - 120.0) < 0.1);
    QCOMPARE(reader.lastRefusal(), Refusal::None);
}

void TestMidiClock::aFloodOverALockedClockNeverGivesItsTempo()
{
    const double p = periodNs(120.0);
    MidiClockReader reader;
    std::int64_t t = feedClocks(reader, 120.0, kStart, 0, 48);
    // One second of 10 000 clocks a second on top of the steady clock.
    for (int i = 48; i < 96; ++i) {
        t = kStart + std::llround(i * p);
        reader.feed(t, 0xF8);
        // Adds 208 clocks after each steady one. The last comes about 0.03 ms before the next
        // steady clock, which therefore also arrives too soon after its neighbour.
        for (std::int64_t f = t + 100'000; f < t + std::llround(p); f += 100'000) {
            reader.feed(f, 0xF8);
            const double bpm = reader.bpm(f);
            // Giving no tempo during the flood is acceptable; giving a wrong one is not.
            QVERIFY2(bpm == 0.0 || std::abs(bpm - 120.0) < 0.5, qPrintable(QString::number(bpm)));
        }
    }
    QCOMPARE(reader.lastRefusal(), Refusal::ClockTooSoon);
    // The steady clock alone again: followed within two beats.
    t = feedClocks(reader, 120.0, kStart, 96, 48);
    QVERIFY(std::abs(reader.bpm(t) - 120.0) < 0.1);
}

void TestMidiClock::garbageBytesLeaveTheClockAlone()
{
    std::mt19937 random(7);
    // Stops at 0xF7 because 0xF8 and above are real-time messages, among them clock, Start and
    // Stop, which would rightly change the state.
    std::uniform_int_distribution<int> byte(0x00, 0xF7);
    MidiClockReader reader;
    reader.feed(kStart - 1, 0xFA);
    std::int64_t t = 0;
    for (int i = 0; i < 96; ++i) {
        t = kStart + std::llround(i * periodNs(120.0));
        reader.feed(t, 0xF8);
        for (int g = 0; g < 5; ++g) {
            int b = byte(random);
            if (b == 0xF2) // a song position is a real message, not garbage
                b = 0xF3;
            reader.feed(t + g + 1, std::uint8_t(b));
        }
    }
    QVERIFY(std::abs(reader.bpm(t) - 120.0) < 0.1);
    QVERIFY(std::abs(reader.beatsAt(t) - 95.0 / 24) < 0.01 / 24);
    // A song position interrupted by another status is dropped.
    reader.feed(t + 10, 0xF2);
    reader.feed(t + 11, 0x10);
    reader.feed(t + 12, 0x90);
    // Had 0x90 not cancelled the message, this byte would complete it and move the song to 4
    // beats, one clock past the 95/24 checked below.
    QCOMPARE(reader.feed(t + 13, 0x00), Event::None);
    QVERIFY(std::abs(reader.beatsAt(t) - 95.0 / 24) < 0.01 / 24);
}

void TestMidiClock::sendsClocksWithoutDrift_data()
{
    QTest::addColumn<double>("bpm");
    QTest::newRow("120 BPM") << 120.0;
    QTest::newRow("90 BPM") << 90.0;
    QTest::newRow("133.25 BPM") << 133.25;
}

void TestMidiClock::sendsClocksWithoutDrift()
{
    QFETCH(double, bpm);
    const MidiClockSender sender(bpm, kStart);
    QVERIFY(sender.valid());
    QCOMPARE(sender.clockTime(0), kStart);
    // One hour of clocks ends within a nanosecond of the ideal time.
    const std::int64_t hourClocks = std::int64_t(bpm * 60 * 24);
    // The count is whole for each row, such as 172 800 at 120 BPM. Adding up a period rounded to
    // 20 833 333 ns would end 57 600 ns early.
    QVERIFY(std::abs(sender.clockTime(hourClocks) - (kStart + 3'600'000 * kMs)) <= 1);

    std::int64_t times[64];
    const std::int64_t from = kStart + 10'000 * kMs + 1;
    // Ten seconds is a whole number of clocks in each row, so the window opens 1 ns after a clock
    // and must begin with the following one. The fastest row has 53.3 clocks a second, which fits
    // in 64.
    const int n = sender.clocksBetween(from, from + 1'000 * kMs, times, 64);
    const double perSecond = 1e9 / periodNs(bpm);
    QVERIFY(n >= int(std::floor(perSecond)) && n <= int(std::ceil(perSecond)));
    QVERIFY(times[0] >= from && times[0] - from < periodNs(bpm));
    for (int i = 1; i < n; ++i)
        QVERIFY(std::abs(times[i] - times[i - 1] - periodNs(bpm)) <= 1);
    QCOMPARE(sender.clocksBetween(from, from + 1'000 * kMs, times, 3), 3); // bounded by the caller's room
    // A time before the start gives clock 0, not a negative number.
    QCOMPARE(sender.firstClockAtOrAfter(kStart - kMs), 0);
    QCOMPARE(sender.firstClockAtOrAfter(sender.clockTime(17)), 17);
    // The search includes a clock at the exact time asked; one nanosecond later it moves on to the
    // next.
    QCOMPARE(sender.firstClockAtOrAfter(sender.clockTime(17) + 1), 18);

    QVERIFY(!MidiClockSender(10.0, kStart).valid());
    QVERIFY(!MidiClockSender(1000.0, kStart).valid());
}

void TestMidiClock::readsWhatItSends()
{
    const MidiClockSender sender(128.0, kStart);
    MidiClockReader reader;
    reader.feed(kStart - 1, 0xFA);
    for (int i = 0; i < 48; ++i)
        reader.feed(sender.clockTime(i), 0xF8);
    // The period at 128 BPM is exactly 19 531 250 ns, so no clock time is rounded and the
    // tolerance can be far tighter than in the other tests.
    QVERIFY(std::abs(reader.bpm(sender.clockTime(47)) - 128.0) < 0.001);
    QVERIFY(std::abs(reader.beatsAt(sender.clockTime(47) + std::llround(sender.periodNs() / 2)) - 47.5 / 24) < 1e-4);
}

// The tests need no window, so the main function creates no GUI application. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestMidiClock)
#include "test_midiclock.moc"
