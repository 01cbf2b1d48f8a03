// Sound to light: the cost of the analysis and the latency from a sound to
// the changed report at the board.
//
// Cost: one minute of generated music (clicks, tone bursts in the three
// bands, a little noise) at 48 kHz stereo, fed in 10 ms blocks as fast as
// the analysis takes it, in Modulator mode; the feeding thread's CPU time
// over the sound's duration is the share of one core the analysis needs.
//
// Latency: a generated click track (121 BPM) fed at the pace of the sound,
// 10 ms blocks (480 frames) handed over as a capture would, when their last
// frame is due, each stamped with its first frame's time, on a thread of
// its own, into the sound-to-light mapping; its sink drives a threaded lamp
// engine (the player without a period, as in the console's Beat mode) whose
// output stamps each pattern as it arrives. For each click, the figure is
// from the click's first frame to the first report it changed: in Flash on
// onset the lit report, in Modulator the first report with a band lit, in
// Beat the animation's step (from the sixth second, once the tempo is
// found; a step predicted a little ahead of its click counts as early).
// Everything the console adds on the way is in it but the board's own
// writer thread (a copy into a queue, see the output benchmarks).
//
// Usage: jdl_bench_sound [--seconds N]   (each latency run, default 20)

#include "benchsupport.h"

#include "audio/soundtolight.h"
#include "console/lampbank.h"
#include "console/lampengine.h"
#include "device/lampoutput.h"
#include "soundfixtures.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

using namespace jdl;
using namespace jdl::bench;
using namespace jdl::soundfixtures;

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kBlockFrames = 480;   // 10 ms
// Not a whole number of blocks or hops a beat, so the clicks fall
// everywhere in them.
constexpr double kBpm = 121;

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

struct NullSink : SoundLampSink
{
    void stepAnimation() override { ++calls; }
    void showSoundPattern(quint8) override { ++calls; }
    void releaseSoundPattern() override { ++calls; }
    int calls = 0;
};

Samples music(double seconds)
{
    Samples track = silence(kRate, seconds);
    mixInto(track, toneBursts(kRate, 60, seconds, 0.20, 0.30, 0.4f));
    mixInto(track, toneBursts(kRate, 1000, seconds, 0.10, 0.40, 0.3f), kRate / 4);
    mixInto(track, toneBursts(kRate, 8000, seconds, 0.05, 0.20, 0.2f), kRate / 8);
    mixInto(track, clickTrack(kRate, kBpm, seconds, 0.4f));
    quint32 state = 99;
    for (float &s : track) {
        state = state * 1664525u + 1013904223u;
        s += 0.01f * (float(state >> 8) / float(1u << 24) * 2.f - 1.f);
    }
    track.resize(size_t(seconds * kRate));
    return track;
}

// The analysis's share of one core at 48 kHz stereo, percent.
double analysisCostPercent(double seconds)
{
    const Samples mono = music(seconds);
    const std::vector<float> stereo = interleaveStereo(mono, withGainDb(mono, -3));
    NullSink sink;
    SoundToLight light(sink);
    light.start(kRate, kChannels);
    light.setMode(SoundToLight::Mode::Modulator);
    const qint64 cpu0 = threadCpuNs();
    feedInBlocks(stereo, kChannels, kRate, kBlockFrames, 0,
                 [&](const float *block, int frames, qint64 t) { light.feed(block, frames, t); });
    const double cpuSeconds = double(threadCpuNs() - cpu0) / 1e9;
    return 100.0 * cpuSeconds / seconds;
}

// The player's source: a new pattern at each step.
struct CountingSource : LampSource
{
    bool tickPattern(quint8 &pattern) override
    {
        pattern = quint8(++count);
        return true;
    }
    int count = 0;
};

// The board: the time and pattern of every report, in storage given
// beforehand (the engine's thread writes, the main thread reads after).
struct StampingOutput : LampOutput
{
    std::vector<qint64> timeNs;
    std::vector<int> pattern;
    std::atomic<size_t> count{0};

    void sendPattern(quint8 p) override
    {
        const size_t at = count.load(std::memory_order_relaxed);
        if (at < timeNs.size()) {
            timeNs[at] = steadyClockNs();
            pattern[at] = p;
            count.store(at + 1, std::memory_order_release);
        }
    }
    bool isPresent() const override { return true; }
    QString name() const override { return QStringLiteral("sonde du banc"); }
};

struct EngineSink : SoundLampSink
{
    explicit EngineSink(LampEngine &engine) : engine(engine) {}
    void stepAnimation() override { engine.tickNow(LampEngine::Driver::Player); }
    void showSoundPattern(quint8 pattern) override { engine.holdExternalPattern(jdl::LampEngine::ExternalSource::Sound, pattern); }
    void releaseSoundPattern() override { engine.releaseExternalPattern(jdl::LampEngine::ExternalSource::Sound); }
    LampEngine &engine;
};

struct LatencyRun
{
    std::vector<qint64> latencies;
    int clicks = 0;
    int unmatched = 0;
};

LatencyRun measureLatency(SoundToLight::Mode mode, double seconds)
{
    const std::vector<float> stereo = onChannels(clickTrack(kRate, kBpm, seconds, 0.5f, 0.25), kChannels);
    const std::vector<qint64> clickFrameList = clickFrames(kRate, kBpm, seconds, 0.25);

    LampBank lamps;
    LampEngine engine(lamps);
    CountingSource flasher, player;
    engine.setSources(&flasher, &player);
    StampingOutput output;
    output.timeNs.assign(100000, 0);
    output.pattern.assign(100000, 0);
    engine.addOutput(&output);
    engine.startThread();   // real-time when allowed, as the console's
    engine.enablePlayer();
    engine.setPlayerPeriod(0);
    EngineSink sink(engine);
    SoundToLight light(sink);
    light.start(kRate, kChannels);
    light.setMode(mode);
    engine.waitUntilApplied();
    const size_t before = output.count.load(std::memory_order_acquire);

    // The capture: each block handed over when its last frame is due.
    const qint64 startNs = steadyClockNs() + 50 * 1000000LL;
    std::thread capture([&] {
        const qint64 frames = qint64(stereo.size()) / kChannels;
        for (qint64 first = 0; first < frames; first += kBlockFrames) {
            const int count = int(std::min<qint64>(kBlockFrames, frames - first));
            const qint64 dueNs = frameTimeNs(first + count, kRate, startNs);
            std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(dueNs)));
            light.feed(stereo.data() + first * kChannels, count, frameTimeNs(first, kRate, startNs));
        }
    });
    capture.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    light.setMode(SoundToLight::Mode::Off);
    engine.waitUntilApplied();
    engine.stopThread();

    const size_t n = output.count.load(std::memory_order_acquire);
    LatencyRun run;
    const qint64 fromNs = mode == SoundToLight::Mode::Beat ? startNs + 5 * kSecondNs + kSecondNs / 4 : startNs;
    for (const qint64 frame : clickFrameList) {
        const qint64 clickNs = frameTimeNs(frame, kRate, startNs);
        if (clickNs < fromNs)
            continue;
        ++run.clicks;
        // The first report that the click changed: lit (Flash, Modulator),
        // or a step (Beat) at most a quarter period ahead of it.
        const qint64 earliest = mode == SoundToLight::Mode::Beat ? clickNs - qint64(15e9 / kBpm) : clickNs;
        qint64 found = 0;
        for (size_t i = before; i < n; ++i) {
            if (output.timeNs[i] < earliest)
                continue;
            if (output.timeNs[i] > clickNs + 250 * 1000000LL)
                break;
            if (mode == SoundToLight::Mode::Beat || output.pattern[i] != 0) {
                found = output.timeNs[i];
                break;
            }
        }
        if (found == 0)
            ++run.unmatched;
        else
            run.latencies.push_back(found - clickNs);
    }
    return run;
}

QString modeName(SoundToLight::Mode mode)
{
    switch (mode) {
    case SoundToLight::Mode::Beat: return QStringLiteral("Beat");
    case SoundToLight::Mode::Modulator: return QStringLiteral("Modulator");
    case SoundToLight::Mode::FlashOnOnset: return QStringLiteral("Flash on onset");
    case SoundToLight::Mode::Off: break;
    }
    return QStringLiteral("Off");
}

} // namespace

int main(int argc, char **argv)
{
    const int seconds = secondsArgument(argc, argv, 20, 8);
    QCoreApplication app(argc, argv);

    std::fprintf(stderr, "sound benchmark: analysis cost over 60 s of sound\n");
    const double cost = analysisCostPercent(60);
    printRow(QStringLiteral("Sound analysis, 48 kHz stereo: share of one core"), fixed(cost, 2) + QStringLiteral(" %"),
             QStringLiteral("<= 3 %"), verdict(cost <= 3.0));

    for (const SoundToLight::Mode mode :
         {SoundToLight::Mode::FlashOnOnset, SoundToLight::Mode::Modulator, SoundToLight::Mode::Beat}) {
        std::fprintf(stderr, "sound benchmark: %s, %d s of clicks at the sound's pace\n", qPrintable(modeName(mode)),
                     seconds);
        const LatencyRun run = measureLatency(mode, seconds);
        const Stats s = statsOf(run.latencies);
        const QString name = QStringLiteral("Sound to light, %1: click to changed report").arg(modeName(mode));
        printRow(name + QStringLiteral(" p99"), fixed(s.p99Ms, 1) + QStringLiteral(" ms"), QStringLiteral("< 40 ms"),
                 verdict(s.count > 0 && s.p99Ms < 40.0 && run.unmatched == 0));
        printRow(name + QStringLiteral(" median / max (clicks, unmatched)"),
                 fixed(s.medianMs, 1) + QStringLiteral(" / ") + fixed(s.maxMs, 1) + QStringLiteral(" ms (")
                     + QString::number(run.clicks) + QStringLiteral(", ") + QString::number(run.unmatched)
                     + QStringLiteral(")"),
                 QString(), Verdict::Info);
    }
    return 0;
}
