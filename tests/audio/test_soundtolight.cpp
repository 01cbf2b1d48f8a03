#include <QTest>

#include "audio/soundtolight.h"
#include "console/lampbank.h"
#include "console/lampengine.h"
#include "device/lampoutput.h"
#include "soundfixtures.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

using jdl::LampEngine;
using jdl::SoundHop;
using jdl::SoundLampSink;
using jdl::SoundToLight;
using Mode = SoundToLight::Mode;
using namespace jdl::soundfixtures;

namespace {

constexpr qint64 kMs = 1'000'000;
constexpr qint64 kStartNs = 3 * kSecondNs;

// A lamp source that sends 1, 2, 3, ...: every step of the "animation" is a
// new report at the board.
struct CountingSource : jdl::LampSource
{
    bool tickPattern(quint8 &pattern) override
    {
        pattern = quint8(++count);
        return true;
    }
    int count = 0;
};

// The board: every pattern it receives.
struct BoardOutput : jdl::LampOutput
{
    void sendPattern(quint8 pattern) override
    {
        std::lock_guard lock(mutex);
        patterns.push_back(pattern);
    }
    bool isPresent() const override { return true; }
    QString name() const override { return QStringLiteral("carte d'essai"); }
    std::vector<int> received() const
    {
        std::lock_guard lock(mutex);
        return patterns;
    }
    mutable std::mutex mutex;
    std::vector<int> patterns;
};

// The sink as the backend makes it, on a manual lamp engine whose player
// gets no ticks of its own: a beat is one player tick now, the sound's
// patterns are held in place of the show's.
struct EngineSink : SoundLampSink
{
    explicit EngineSink(LampEngine &engine) : engine(engine) {}
    void stepAnimation() override
    {
        engine.tickNow(LampEngine::Driver::Player);
        if (light)
            stepTimesNs.push_back(light->lastBeatNs());
    }
    void showSoundPattern(quint8 pattern) override { engine.holdExternalPattern(jdl::LampEngine::ExternalSource::Sound, pattern); }
    void releaseSoundPattern() override { engine.releaseExternalPattern(jdl::LampEngine::ExternalSource::Sound); }

    LampEngine &engine;
    const SoundToLight *light = nullptr;
    std::vector<qint64> stepTimesNs;   // the beat's time at each step
};

struct Rig
{
    jdl::LampBank lamps;
    LampEngine engine{lamps};
    CountingSource flasher;
    CountingSource player;
    BoardOutput board;
    EngineSink sink{engine};
    SoundToLight light{sink};

    Rig()
    {
        engine.setSources(&flasher, &player);
        engine.addOutput(&board);
        engine.enablePlayer();
        engine.setPlayerPeriod(0);
        sink.light = &light;
    }
    void play(const std::vector<float> &interleaved, int channels, int rate, qint64 startNs = kStartNs)
    {
        // The engine's clock follows the sound's, so that the patterns
        // reach the board at the lamps' pace.
        feedInBlocks(interleaved, channels, rate, 441, startNs, [&](const float *block, int frames, qint64 t) {
            if (t > engine.manualNowNs())
                engine.advanceTo(t);
            light.feed(block, frames, t);
        });
    }
};

// A sink that keeps each call with the hop it came in.
struct RecordingSink : SoundLampSink
{
    struct Call
    {
        char kind;   // 's' step, 'p' pattern, 'r' release
        int pattern;
        quint64 hop;
    };
    void stepAnimation() override { calls.push_back({'s', 0, hop()}); }
    void showSoundPattern(quint8 pattern) override { calls.push_back({'p', pattern, hop()}); }
    void releaseSoundPattern() override { calls.push_back({'r', 0, hop()}); }
    quint64 hop() const { return light ? light->hopCount() : 0; }

    const SoundToLight *light = nullptr;
    std::vector<Call> calls;
};

// One tone's bursts against the others: a kick, a snare-like middle, a hat.
Samples bandTrack(int rate, double seconds)
{
    Samples track = silence(rate, seconds);
    mixInto(track, toneBursts(rate, 60, seconds, 0.20, 0.30, 0.5f));
    mixInto(track, toneBursts(rate, 1000, seconds - 0.25, 0.10, 0.40, 0.4f), qint64(rate * 0.25));
    mixInto(track, toneBursts(rate, 8000, seconds - 0.125, 0.05, 0.20, 0.3f), qint64(rate * 0.125));
    mixInto(track, clickTrack(rate, 120, seconds, 0.5f, 0.0625));
    return track;
}

} // namespace

class TestSoundToLight : public QObject
{
    Q_OBJECT
private slots:
    void beatsStepTheAnimationOncePerClick_data();
    void beatsStepTheAnimationOncePerClick();
    void toneBurstsLightTheirOwnGroup_data();
    void toneBurstsLightTheirOwnGroup();
    void silenceLeavesEveryLampOff_data();
    void silenceLeavesEveryLampOff();
    void quietAndLoudCopiesGiveTheSameLampStream_data();
    void quietAndLoudCopiesGiveTheSameLampStream();
    void onsetFlashLightsOnlyTheChosenChannels();
    void leavingThePatternModesGivesTheLampsBack();
    void modeChangesWhileFeedingNeverLeaveTheSoundsPattern();
};

void TestSoundToLight::beatsStepTheAnimationOncePerClick_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::newRow("44.1 kHz mono") << 44100 << 1;
    QTest::newRow("48 kHz stereo") << 48000 << 2;
}

// Beat: each click of a 120 BPM track, once the tempo is found (within
// 5 s), steps the animation once: one report at the board per click.
void TestSoundToLight::beatsStepTheAnimationOncePerClick()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    Rig r;
    QVERIFY(r.light.start(rate, channels));
    r.light.setMode(Mode::Beat);
    const double seconds = 12;
    r.play(onChannels(clickTrack(rate, 120, seconds, 0.7f, 0.25), channels), channels, rate);

    // Every step is a report, and only steps are (the player gets no
    // period, the mode holds no pattern).
    QCOMPARE(int(r.board.received().size()), r.player.count);
    QCOMPARE(int(r.sink.stepTimesNs.size()), r.player.count);
    QCOMPARE(r.engine.externalPattern(), -1);
    QVERIFY2(std::abs(r.light.bpm() - 120.f) <= 1.f, qPrintable(QString::number(r.light.bpm())));
    QCOMPARE(r.light.beatCount(), quint64(r.player.count));

    const qint64 fromNs = kStartNs + 5 * kSecondNs;
    int clicksAfterFive = 0;
    for (const qint64 frame : clickFrames(rate, 120, seconds, 0.25)) {
        const qint64 clickNs = frameTimeNs(frame, rate, kStartNs);
        if (clickNs < fromNs)
            continue;
        ++clicksAfterFive;
        const auto near = std::count_if(r.sink.stepTimesNs.begin(), r.sink.stepTimesNs.end(),
                                        [&](qint64 t) { return std::llabs(t - clickNs) <= 25 * kMs; });
        QVERIFY2(near == 1, qPrintable(QStringLiteral("click at %1 ms: %2 steps").arg((clickNs - kStartNs) / kMs).arg(near)));
    }
    const auto stepsAfterFive = std::count_if(r.sink.stepTimesNs.begin(), r.sink.stepTimesNs.end(),
                                              [&](qint64 t) { return t >= fromNs - 25 * kMs; });
    QCOMPARE(int(stepsAfterFive), clicksAfterFive);
}

void TestSoundToLight::toneBurstsLightTheirOwnGroup_data()
{
    QTest::addColumn<double>("hz");
    QTest::addColumn<bool>("stereoLeftOnly");
    QTest::addColumn<int>("bass");
    QTest::addColumn<int>("middle");
    QTest::addColumn<int>("treble");
    QTest::addColumn<int>("lit");   // what the bursts light
    QTest::newRow("60 Hz, default groups") << 60.0 << false << 0x07 << 0x38 << 0xC0 << 0x07;
    QTest::newRow("1 kHz, default groups") << 1000.0 << false << 0x07 << 0x38 << 0xC0 << 0x38;
    QTest::newRow("8 kHz, default groups") << 8000.0 << false << 0x07 << 0x38 << 0xC0 << 0xC0;
    QTest::newRow("60 Hz on the left channel alone") << 60.0 << true << 0x07 << 0x38 << 0xC0 << 0x07;
    QTest::newRow("1 kHz, the operator's groups") << 1000.0 << false << 0x81 << 0x42 << 0x3C << 0x42;
    QTest::newRow("8 kHz, the operator's groups") << 8000.0 << true << 0x81 << 0x42 << 0x3C << 0x3C;
}

// Modulator: bursts of one tone light their band's channels during each
// burst and never any other channel; between bursts the lamps are dark.
void TestSoundToLight::toneBurstsLightTheirOwnGroup()
{
    QFETCH(double, hz);
    QFETCH(bool, stereoLeftOnly);
    QFETCH(int, bass);
    QFETCH(int, middle);
    QFETCH(int, treble);
    QFETCH(int, lit);
    const int rate = 48000;
    const double seconds = 4;
    const double on = 0.25, off = 0.25;
    Rig r;
    QVERIFY(r.light.start(rate, 2));
    r.light.setBandChannels(quint8(bass), quint8(middle), quint8(treble));
    r.light.setMode(Mode::Modulator);
    const Samples bursts = toneBursts(rate, hz, seconds, on, off, 0.5f);
    r.play(interleaveStereo(bursts, stereoLeftOnly ? silence(rate, seconds) : bursts), 2, rate);

    const std::vector<int> received = r.board.received();
    QVERIFY(!received.empty());
    QCOMPARE(received.front(), 0);   // dark from the moment the mode is chosen
    int litTimes = 0;
    for (const int pattern : received) {
        QVERIFY2(pattern == 0 || pattern == lit, qPrintable(QStringLiteral("pattern 0x%1").arg(pattern, 2, 16, QChar('0'))));
        litTimes += pattern == lit;
    }
    // Each burst once, lit for the burst and no flicker within it.
    QCOMPARE(litTimes, int(seconds / (on + off)));
    QCOMPARE(received.back(), 0);
    QVERIFY(r.engine.externalPattern() >= 0);
}

void TestSoundToLight::silenceLeavesEveryLampOff_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("afterMusic");
    QTest::newRow("beat, silence only") << int(Mode::Beat) << false;
    QTest::newRow("modulator, silence only") << int(Mode::Modulator) << false;
    QTest::newRow("flash, silence only") << int(Mode::FlashOnOnset) << false;
    QTest::newRow("beat, after music") << int(Mode::Beat) << true;
    QTest::newRow("modulator, after music") << int(Mode::Modulator) << true;
    QTest::newRow("flash, after music") << int(Mode::FlashOnOnset) << true;
}

// Silence, from the start or once the music stops, lights nothing and
// steps nothing: the levels fall to 0, the lamps show pattern 0.
void TestSoundToLight::silenceLeavesEveryLampOff()
{
    QFETCH(int, mode);
    QFETCH(bool, afterMusic);
    const int rate = 44100;
    Rig r;
    QVERIFY(r.light.start(rate, 1));
    r.light.setMode(Mode(mode));
    qint64 silenceStartNs = kStartNs;
    if (afterMusic) {
        r.play(bandTrack(rate, 6), 1, rate);
        QVERIFY(r.board.received().size() > 5);   // the music did drive the lamps
        silenceStartNs = kStartNs + 6 * kSecondNs;
    }
    const quint64 stepsBefore = quint64(r.player.count);
    // A second to let the last flash end and the beats stop (they go on a
    // period and a quarter after the sound), then 5 s of silence.
    r.play(silence(rate, 1), 1, rate, silenceStartNs);
    const size_t settled = r.board.received().size();
    const quint64 stepsSettled = quint64(r.player.count);
    r.play(silence(rate, 5), 1, rate, silenceStartNs + kSecondNs);

    QVERIFY(stepsSettled - stepsBefore <= 2);
    QCOMPARE(quint64(r.player.count), stepsSettled);
    QCOMPARE(r.board.received().size(), settled);
    QVERIFY(r.light.isSilent());
    for (int b = 0; b < SoundHop::BandCount; ++b)
        QCOMPARE(r.light.bandLevel(SoundHop::Band(b)), 0.f);
    if (Mode(mode) != Mode::Beat) {
        QCOMPARE(r.engine.externalPattern(), 0);
        QCOMPARE(r.board.received().back(), 0);
    }
    if (!afterMusic)
        QCOMPARE(r.board.received().size(), Mode(mode) == Mode::Beat ? size_t(0) : size_t(1));
}

void TestSoundToLight::quietAndLoudCopiesGiveTheSameLampStream_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("beat") << int(Mode::Beat);
    QTest::newRow("modulator") << int(Mode::Modulator);
    QTest::newRow("flash on onset") << int(Mode::FlashOnOnset);
}

// The automatic gain: the same track 30 dB quieter drives the lamps the
// same way once the gain has settled (2 s): the same calls in the same
// order, each in the same hop or the next (the quiet copy's rounding may
// tip aubio's choice of a beat's hop).
void TestSoundToLight::quietAndLoudCopiesGiveTheSameLampStream()
{
    QFETCH(int, mode);
    const int rate = 48000;
    const Samples loud = bandTrack(rate, 10);
    const Samples quiet = withGainDb(loud, -30);
    std::vector<RecordingSink::Call> streams[2];
    for (int copy = 0; copy < 2; ++copy) {
        RecordingSink sink;
        SoundToLight light(sink);
        sink.light = &light;
        QVERIFY(light.start(rate, 2));
        light.setMode(Mode(mode));
        const Samples &track = copy == 0 ? loud : quiet;
        feedInBlocks(interleaveStereo(track, track), 2, rate, 480, kStartNs,
                     [&](const float *block, int frames, qint64 t) { light.feed(block, frames, t); });
        const quint64 settledHop = quint64(2 * rate / light.analyzer().hopSize());
        for (const auto &call : sink.calls)
            if (call.hop >= settledHop)
                streams[copy].push_back(call);
    }
    // The stream is worth comparing: the track drives the mode many times
    // (a beat a half second, a flash or a change of bands more often).
    QVERIFY2(streams[0].size() >= (Mode(mode) == Mode::Beat ? 12u : 30u), qPrintable(QString::number(streams[0].size())));
    QCOMPARE(streams[1].size(), streams[0].size());
    for (size_t i = 0; i < streams[0].size(); ++i) {
        const auto &a = streams[0][i];
        const auto &b = streams[1][i];
        const bool same = a.kind == b.kind && a.pattern == b.pattern && std::llabs(qint64(a.hop) - qint64(b.hop)) <= 1;
        QVERIFY2(same, qPrintable(QStringLiteral("call %1: loud %2 0x%3 at hop %4, quiet %5 0x%6 at hop %7")
                                        .arg(i).arg(a.kind).arg(a.pattern, 0, 16).arg(a.hop)
                                        .arg(b.kind).arg(b.pattern, 0, 16).arg(b.hop)));
    }
}

// Flash on onset: each click lights the chosen channels, and only them, for
// the hold (80 ms of sound), then they go dark until the next click.
void TestSoundToLight::onsetFlashLightsOnlyTheChosenChannels()
{
    const int rate = 44100;
    const quint8 chosen = 0x24;   // channels 3 and 6
    RecordingSink sink;
    SoundToLight light(sink);
    sink.light = &light;
    QVERIFY(light.start(rate, 1));
    light.setOnsetChannels(chosen);
    light.setMode(Mode::FlashOnOnset);
    const double seconds = 4;
    feedInBlocks(clickTrack(rate, 120, seconds, 0.7f, 0.25), 1, rate, 441, kStartNs,
                 [&](const float *block, int frames, qint64 t) { light.feed(block, frames, t); });

    const int clicks = int(clickFrames(rate, 120, seconds, 0.25).size());
    const qint64 hopNs = light.analyzer().hopDurationNs();
    QVERIFY(!sink.calls.empty());
    QCOMPARE(sink.calls.front().pattern, 0);
    int flashes = 0;
    for (size_t i = 1; i < sink.calls.size(); ++i) {
        const auto &call = sink.calls[i];
        QCOMPARE(call.kind, 'p');
        QCOMPARE(call.pattern, (i % 2) ? int(chosen) : 0);   // lit, dark, lit, dark...
        if (call.pattern == chosen) {
            ++flashes;
        } else {
            const qint64 heldNs = qint64(call.hop - sink.calls[i - 1].hop) * hopNs;
            QVERIFY2(std::llabs(heldNs - SoundToLight::kFlashHoldMs * kMs) <= hopNs,
                     qPrintable(QStringLiteral("held %1 ms").arg(heldNs / kMs)));
        }
    }
    QCOMPARE(flashes, clicks);
    QCOMPARE(light.onsetCount(), quint64(clicks));
}

// Off -> Modulator holds pattern 0 at once; Modulator -> Flash keeps the
// lamps held; leaving them for Beat or Off gives the board the show's last
// pattern again at once (at the next slot of the lamps' pace), and the
// player steps the show from where it was.
void TestSoundToLight::leavingThePatternModesGivesTheLampsBack()
{
    const int rate = 48000;
    for (const Mode leaveFor : {Mode::Off, Mode::Beat}) {
        Rig r;
        QVERIFY(r.light.start(rate, 1));
        r.engine.tickNow(LampEngine::Driver::Player);   // the show shows 1
        r.light.setMode(Mode::Modulator);
        QCOMPARE(r.engine.externalPattern(), 0);
        r.engine.advanceTo(r.engine.manualNowNs() + LampEngine::kFlasherPeriodMs * kMs);
        QCOMPARE(r.board.received(), (std::vector<int>{1, 0}));
        r.play(toneBursts(rate, 60, 1.0, 0.5, 0.5, 0.5f), 1, rate);
        QCOMPARE(r.board.received(), (std::vector<int>{1, 0, 0x07, 0}));
        r.light.setMode(Mode::FlashOnOnset);
        QCOMPARE(r.engine.externalPattern(), 0);
        r.light.setMode(leaveFor);
        QCOMPARE(r.engine.externalPattern(), -1);
        QCOMPARE(r.light.shownPattern(), -1);
        r.engine.advanceTo(r.engine.manualNowNs() + LampEngine::kFlasherPeriodMs * kMs);
        QCOMPARE(r.board.received(), (std::vector<int>{1, 0, 0x07, 0, 1}));
        // The sound no longer reaches the lamps but through beats.
        r.play(toneBursts(rate, 60, 1.0, 0.5, 0.5, 0.5f), 1, rate, kStartNs + kSecondNs);
        QCOMPARE(r.engine.externalPattern(), -1);
        r.engine.tickNow(LampEngine::Driver::Player);
        QCOMPARE(r.board.received().back(), r.player.count);
    }
}

// The GUI changes the mode while the capture thread feeds: once setMode(Off)
// has returned, no pattern of the sound reaches the lamps any more.
void TestSoundToLight::modeChangesWhileFeedingNeverLeaveTheSoundsPattern()
{
    struct CheckingSink : SoundLampSink
    {
        void stepAnimation() override {}
        // A pattern takes a moment to hand over: a mode change that does
        // not wait for it would return while it is still on its way.
        void showSoundPattern(quint8) override
        {
            ++shows;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            if (mustStayDark.load())
                ++faults;
        }
        void releaseSoundPattern() override { ++releases; }
        std::atomic<bool> mustStayDark{false};
        std::atomic<int> shows{0};
        std::atomic<int> releases{0};
        std::atomic<int> faults{0};
    } sink;
    SoundToLight light(sink);
    const int rate = 48000;
    QVERIFY(light.start(rate, 1));
    const Samples bursts = toneBursts(rate, 1000, 1.0, 0.02, 0.02, 0.5f);   // a change every few hops
    std::atomic<bool> stop{false};
    std::thread capture([&] {
        qint64 t = kStartNs;
        while (!stop.load()) {
            feedInBlocks(bursts, 1, rate, 64, t, [&](const float *b, int f, qint64 ns) { light.feed(b, f, ns); });
            t += kSecondNs;
        }
    });
    for (int i = 0; i < 300; ++i) {
        sink.mustStayDark = false;
        light.setMode(i % 2 ? Mode::FlashOnOnset : Mode::Modulator);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        light.setMode(i % 3 ? Mode::Off : Mode::Beat);
        sink.mustStayDark = true;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    stop = true;
    capture.join();
    QVERIFY(sink.shows > 300);   // the sound did show patterns meanwhile
    QCOMPARE(sink.releases.load(), 300);
    QCOMPARE(sink.faults.load(), 0);
}

QTEST_GUILESS_MAIN(TestSoundToLight)
#include "test_soundtolight.moc"
