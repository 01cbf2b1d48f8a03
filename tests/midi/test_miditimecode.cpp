#include <QTest>

#include "midi/miditimecode.h"

#include <cmath>
#include <random>
#include <vector>

using jdl::MidiTimecodeReader;
using jdl::Timecode;
using Rate = Timecode::Rate;
using State = MidiTimecodeReader::State;
using Event = MidiTimecodeReader::Event;

Q_DECLARE_METATYPE(Rate)

namespace {

constexpr std::int64_t kStart = 7'000'000'000; // an arbitrary steady-clock origin

double frameNs(Rate rate)
{
    return jdl::frameSeconds(rate) * 1e9;
}

// The code of a frame number, the test's own count (drop frame: ten-minute
// blocks of 17982 frames, the first minute of each whole, the nine others
// without their frames 0 and 1).
Timecode codeOfFrame(std::int64_t n, Rate rate)
{
    Timecode code;
    code.rate = rate;
    const int fps = rate == Rate::Fps24 ? 24 : rate == Rate::Fps25 ? 25 : 30;
    if (rate == Rate::Fps2997Drop) {
        const std::int64_t blocks = n / 17982;
        std::int64_t rest = n % 17982;
        std::int64_t minutes = blocks * 10;
        if (rest >= 1800) {
            rest -= 1800;
            minutes += 1 + rest / 1798;
            rest = rest % 1798 + 2;
        }
        code.hours = int(minutes / 60);
        code.minutes = int(minutes % 60);
        code.seconds = int(rest / 30);
        code.frames = int(rest % 30);
        return code;
    }
    code.frames = int(n % fps);
    code.seconds = int(n / fps % 60);
    code.minutes = int(n / fps / 60 % 60);
    code.hours = int(n / fps / 3600);
    return code;
}

struct Byte { std::int64_t ns; std::uint8_t value; };

// Quarter frames of a running source: `cycles` codes from frame `first`,
// forward (pieces 0..7, codes up two frames) or backward (7..0, down two).
// Piece k of code tc goes out when the source stands at tc + k/4 frames.
std::vector<Byte> quarterFrames(std::int64_t first, Rate rate, int cycles, int direction, std::int64_t t0)
{
    std::vector<Byte> out;
    const double qf = frameNs(rate) / 4;
    std::int64_t step = 0;
    for (int c = 0; c < cycles; ++c) {
        const Timecode code = codeOfFrame(first + 2 * direction * c, rate);
        for (int i = 0; i < 8; ++i) {
            const int piece = direction > 0 ? i : 7 - i;
            const std::int64_t t = t0 + std::llround(step++ * qf);
            out.push_back({t, 0xF1});
            out.push_back({t, jdl::quarterFrameData(code, piece)});
        }
    }
    return out;
}

std::vector<Event> feedAll(MidiTimecodeReader &reader, const std::vector<Byte> &bytes)
{
    std::vector<Event> events;
    for (const Byte &b : bytes) {
        const Event e = reader.feed(b.ns, b.value);
        if (e != Event::None)
            events.push_back(e);
    }
    return events;
}

double seconds(std::int64_t frameNumber, double quarter, Rate rate)
{
    return (double(frameNumber) + quarter / 4) * jdl::frameSeconds(rate);
}

} // namespace

class TestMidiTimecode : public QObject
{
    Q_OBJECT
private slots:
    void countsFramesOfEachRate_data();
    void countsFramesOfEachRate();
    void readsHandWrittenQuarterFrames();
    void followsARunningCode_data();
    void followsARunningCode();
    void freewheelsThroughADropoutThenStops();
    void locatesOnAFullFrame();
    void followsJumpsBackAndForth();
    void turnsRound();
    void refusesBrokenCodesAndGarbage();
};

void TestMidiTimecode::countsFramesOfEachRate_data()
{
    QTest::addColumn<Rate>("rate");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("m");
    QTest::addColumn<int>("s");
    QTest::addColumn<int>("f");
    QTest::addColumn<qint64>("frameNumber");
    QTest::addColumn<bool>("valid");
    QTest::newRow("24 fps, 01:00:00:00") << Rate::Fps24 << 1 << 0 << 0 << 0 << qint64(86400) << true;
    QTest::newRow("25 fps, 00:00:01:24") << Rate::Fps25 << 0 << 0 << 1 << 24 << qint64(49) << true;
    QTest::newRow("25 fps, frame 25 does not exist") << Rate::Fps25 << 0 << 0 << 1 << 25 << qint64(50) << false;
    QTest::newRow("30 fps, 23:59:59:29") << Rate::Fps30 << 23 << 59 << 59 << 29 << qint64(2591999) << true;
    QTest::newRow("29.97 df, 00:01:00:02 follows 00:00:59:29") << Rate::Fps2997Drop << 0 << 1 << 0 << 2 << qint64(1800) << true;
    QTest::newRow("29.97 df, 00:01:00:00 is skipped") << Rate::Fps2997Drop << 0 << 1 << 0 << 0 << qint64(1798) << false;
    QTest::newRow("29.97 df, 00:10:00:00 is kept") << Rate::Fps2997Drop << 0 << 10 << 0 << 0 << qint64(17982) << true;
    QTest::newRow("29.97 df, 01:00:00:00") << Rate::Fps2997Drop << 1 << 0 << 0 << 0 << qint64(107892) << true;
    QTest::newRow("24 hours") << Rate::Fps25 << 24 << 0 << 0 << 0 << qint64(2160000) << false;
}

void TestMidiTimecode::countsFramesOfEachRate()
{
    QFETCH(Rate, rate);
    QFETCH(int, h);
    QFETCH(int, m);
    QFETCH(int, s);
    QFETCH(int, f);
    QFETCH(qint64, frameNumber);
    QFETCH(bool, valid);
    const Timecode code{h, m, s, f, rate};
    QCOMPARE(code.valid(), valid);
    if (valid) {
        QCOMPARE(code.frameNumber(), frameNumber);
        QCOMPARE(codeOfFrame(frameNumber, rate), code); // the test's own count agrees
    }
}

void TestMidiTimecode::readsHandWrittenQuarterFrames()
{
    // 01:02:03:04 at 25 fps, pieces 0 to 7 written out by hand.
    const std::uint8_t pieces[] = {0x04, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x72};
    MidiTimecodeReader reader;
    const std::int64_t qf = 10'000'000; // 25 fps: 10 ms a quarter frame
    Event last = Event::None;
    for (int i = 0; i < 8; ++i) {
        reader.feed(kStart + i * qf, 0xF1);
        last = reader.feed(kStart + i * qf, pieces[i]);
    }
    QCOMPARE(last, Event::Locked);
    QCOMPARE(reader.lastCode(), (Timecode{1, 2, 3, 4, Rate::Fps25}));
    // At piece 7 the source stands 1¾ frames past the code.
    QVERIFY(std::abs(reader.secondsAt(kStart + 7 * qf) - (3723 + 5.75 / 25)) < 1e-9);
    QCOMPARE(reader.direction(), 1);
}

void TestMidiTimecode::followsARunningCode_data()
{
    QTest::addColumn<Rate>("rate");
    QTest::addColumn<qint64>("firstFrame");
    QTest::addColumn<int>("direction");
    QTest::newRow("24 fps forward") << Rate::Fps24 << qint64(86400 + 100) << 1;
    QTest::newRow("25 fps forward") << Rate::Fps25 << qint64(0) << 1;
    QTest::newRow("29.97 df forward across a dropped minute") << Rate::Fps2997Drop << qint64(1790) << 1;
    QTest::newRow("29.97 df forward across ten minutes") << Rate::Fps2997Drop << qint64(17975) << 1;
    QTest::newRow("30 fps forward") << Rate::Fps30 << qint64(108000 * 2) << 1;
    QTest::newRow("25 fps backward") << Rate::Fps25 << qint64(90000) << -1;
    QTest::newRow("29.97 df backward across a dropped minute") << Rate::Fps2997Drop << qint64(1806) << -1;
}

void TestMidiTimecode::followsARunningCode()
{
    QFETCH(Rate, rate);
    QFETCH(qint64, firstFrame);
    QFETCH(int, direction);
    MidiTimecodeReader reader;
    const int cycles = 10;
    const auto bytes = quarterFrames(firstFrame, rate, cycles, direction, kStart);
    const auto events = feedAll(reader, bytes);
    QCOMPARE(events, std::vector<Event>{Event::Locked}); // locked once, no jump on the way
    QCOMPARE(reader.rate(), rate);
    QCOMPARE(reader.direction(), direction);

    // At the last quarter frame: the last code plus its piece.
    const std::int64_t lastCode = firstFrame + 2 * direction * (cycles - 1);
    const double lastPiece = direction > 0 ? 7 : 0;
    const std::int64_t t = bytes.back().ns;
    QCOMPARE(reader.lastCode(), codeOfFrame(lastCode, rate));
    QVERIFY(std::abs(reader.secondsAt(t) - seconds(lastCode, lastPiece, rate)) < 1e-9);
    QCOMPARE(reader.state(t), State::Running);
    // Between quarter frames the position moves on at the nominal speed.
    const std::int64_t later = t + std::llround(frameNs(rate) / 8);
    QVERIFY(std::abs(reader.secondsAt(later) - seconds(lastCode, lastPiece + 0.5 * direction, rate)) < 1e-9);
}

void TestMidiTimecode::freewheelsThroughADropoutThenStops()
{
    const Rate rate = Rate::Fps30;
    const auto stream = quarterFrames(3000, rate, 8, 1, kStart);
    const std::vector<Byte> before(stream.begin(), stream.begin() + 2 * 32); // codes 3000 to 3006
    // 13 quarter frames (3¼ frames) lost, then the code runs on.
    const std::vector<Byte> after(stream.begin() + 2 * 45, stream.end());

    MidiTimecodeReader reader;
    feedAll(reader, before);
    const std::int64_t t = before.back().ns;
    const double at = seconds(3006, 7, rate);
    // Two frames without quarter frames: freewheeling on.
    const std::int64_t twoFrames = t + std::llround(2 * frameNs(rate));
    QCOMPARE(reader.state(twoFrames), State::Freewheeling);
    QVERIFY(std::abs(reader.secondsAt(twoFrames) - (at + 2.0 / 30)) < 1e-6);
    // Five frames: the code stopped where its last quarter frame was.
    const std::int64_t fiveFrames = t + std::llround(5 * frameNs(rate));
    QCOMPARE(reader.state(fiveFrames), State::Stopped);
    QVERIFY(std::abs(reader.secondsAt(fiveFrames) - at) < 1e-9);

    // Back after the dropout: no jump, the count goes on where the code is.
    QCOMPARE(reader.feed(after.front().ns, after[0].value), Event::None);
    reader.feed(after[1].ns, after[1].value); // piece 5 of 3010
    QCOMPARE(reader.state(after[1].ns), State::Running);
    QVERIFY(std::abs(reader.secondsAt(after[1].ns) - seconds(3010, 5, rate)) < 1e-9);
    const auto events = feedAll(reader, std::vector<Byte>(after.begin() + 2, after.end()));
    QCOMPARE(events, std::vector<Event>{});
    QCOMPARE(reader.lastCode(), codeOfFrame(3014, rate));
    QVERIFY(std::abs(reader.secondsAt(after.back().ns) - seconds(3014, 7, rate)) < 1e-9);
}

void TestMidiTimecode::locatesOnAFullFrame()
{
    MidiTimecodeReader reader;
    // 01:02:03:04 at 25 fps to every device, a clock byte inside it.
    const std::uint8_t message[] = {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x02, 0xF8, 0x03, 0x04, 0xF7};
    Event last = Event::None;
    for (std::uint8_t b : message)
        last = reader.feed(kStart, b);
    QCOMPARE(last, Event::FullFrame);
    QCOMPARE(reader.state(kStart + 1'000'000'000), State::Stopped);
    QCOMPARE(reader.secondsAt(kStart + 1'000'000'000), 3723 + 4.0 / 25);
    QCOMPARE(reader.direction(), 0);

    // The encoder's message for each rate reads back; 29.97 df in the hours byte.
    for (Rate rate : {Rate::Fps24, Rate::Fps25, Rate::Fps2997Drop, Rate::Fps30}) {
        const Timecode code{10, 20, 30, 12, rate};
        for (std::uint8_t b : jdl::fullFrameMessage(code, 0x10))
            reader.feed(kStart, b);
        QCOMPARE(reader.lastCode(), code);
    }
    // Not a full frame: another universal SysEx, one too long, one cut short.
    const Timecode before = reader.lastCode();
    const std::vector<std::vector<std::uint8_t>> others = {
        {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7},
        {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xF7},
        {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x01, 0x02, 0x90, 0x03, 0x04, 0xF7},
    };
    for (const auto &m : others)
        for (std::uint8_t b : m)
            QCOMPARE(reader.feed(kStart, b), Event::None);
    QCOMPARE(reader.lastCode(), before);

    // Quarter frames after a full frame run from where it located.
    const auto bytes = quarterFrames(Timecode{0, 0, 10, 0, Rate::Fps25}.frameNumber(), Rate::Fps25, 2, 1, kStart);
    for (std::uint8_t b : jdl::fullFrameMessage(Timecode{0, 0, 10, 0, Rate::Fps25}))
        reader.feed(kStart - 1, b);
    feedAll(reader, bytes);
    QCOMPARE(reader.state(bytes.back().ns), State::Running);
    QVERIFY(std::abs(reader.secondsAt(bytes.back().ns) - seconds(252, 7, Rate::Fps25)) < 1e-9);
}

void TestMidiTimecode::followsJumpsBackAndForth()
{
    const Rate rate = Rate::Fps25;
    MidiTimecodeReader reader;
    std::int64_t t = kStart;
    const std::int64_t spots[] = {90000, 125, 90000, 50, 2159000, 0, 2159000};
    for (int i = 0; i < int(std::size(spots)); ++i) {
        const auto bytes = quarterFrames(spots[i], rate, 3, 1, t);
        const auto events = feedAll(reader, bytes);
        QCOMPARE(events.front(), i == 0 ? Event::Locked : Event::Jump);
        QCOMPARE(events.size(), size_t(1));
        QVERIFY(std::abs(reader.secondsAt(bytes.back().ns) - seconds(spots[i] + 4, 7, rate)) < 1e-9);
        t = bytes.back().ns + 10'000'000;
    }
}

void TestMidiTimecode::turnsRound()
{
    const Rate rate = Rate::Fps24;
    MidiTimecodeReader reader;
    auto forward = quarterFrames(1000, rate, 3, 1, kStart); // ends at 1004 + 7/4 at piece 7
    feedAll(reader, forward);
    const double qf = frameNs(rate) / 4;
    // Backward from there: piece 6 of 1004, then 5, 4, ...: a quarter frame back each.
    std::int64_t t = forward.back().ns;
    const Timecode code = codeOfFrame(1004, rate);
    for (int piece = 6; piece >= 0; --piece) {
        t += std::llround(qf);
        reader.feed(t, 0xF1);
        reader.feed(t, jdl::quarterFrameData(code, piece));
        QVERIFY(std::abs(reader.secondsAt(t) - seconds(1004, piece, rate)) < 1e-9);
    }
    QCOMPARE(reader.direction(), -1);
    // The backward code is read whole at its piece 0 only when it came whole
    // backward: the next one, 1002, completes at its piece 0 on frame 1002.
    auto backward = quarterFrames(1002, rate, 1, -1, t + std::llround(qf));
    const auto events = feedAll(reader, backward);
    QCOMPARE(events, std::vector<Event>{});
    QVERIFY(std::abs(reader.secondsAt(backward.back().ns) - seconds(1002, 0, rate)) < 1e-9);
    QCOMPARE(reader.lastCode(), codeOfFrame(1002, rate));
}

void TestMidiTimecode::refusesBrokenCodesAndGarbage()
{
    // A code with frame 27 at 25 fps is refused and does not lock.
    MidiTimecodeReader reader;
    const Timecode bad{0, 0, 1, 27, Rate::Fps25};
    Event last = Event::None;
    for (int piece = 0; piece < 8; ++piece) {
        reader.feed(kStart + piece, 0xF1);
        last = reader.feed(kStart + piece, jdl::quarterFrameData(bad, piece));
    }
    QCOMPARE(last, Event::Refused);
    QCOMPARE(reader.state(kStart + 8), State::Waiting);

    // A missing piece: nothing assembled from that code.
    MidiTimecodeReader gaps;
    auto bytes = quarterFrames(500, Rate::Fps25, 1, 1, kStart);
    bytes.erase(bytes.begin() + 6, bytes.begin() + 8); // piece 3
    QCOMPARE(feedAll(gaps, bytes), std::vector<Event>{});
    QCOMPARE(gaps.state(bytes.back().ns), State::Waiting);

    // Random bytes, then a clean code: it locks on the clean code, right.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> any(0, 255);
    MidiTimecodeReader noisy;
    for (int i = 0; i < 100000; ++i)
        noisy.feed(kStart + i, std::uint8_t(any(random)));
    const std::int64_t t = kStart + 200'000;
    noisy.feed(t, 0xF7); // whatever SysEx the noise left open
    const auto clean = quarterFrames(777, Rate::Fps30, 3, 1, t + 1);
    feedAll(noisy, clean);
    QCOMPARE(noisy.lastCode(), codeOfFrame(781, Rate::Fps30));
    QVERIFY(std::abs(noisy.secondsAt(clean.back().ns) - seconds(781, 7, Rate::Fps30)) < 1e-9);
}

QTEST_GUILESS_MAIN(TestMidiTimecode)
#include "test_miditimecode.moc"
