#include "soundfixtures.h"

#include <algorithm>
#include <cmath>

namespace jdl::soundfixtures {

namespace {

constexpr double kTwoPi = 2.0 * M_PI;
// A tone burst's edges: as long as a period of the lowest tone tried
// (60 Hz), so a burst starts and ends as a note does, not with a click.
constexpr double kBurstEdgeSeconds = 0.02;

qint64 framesOf(int rate, double seconds)
{
    return qint64(std::llround(seconds * rate));
}

} // namespace

Samples silence(int rate, double seconds)
{
    return Samples(size_t(std::max<qint64>(0, framesOf(rate, seconds))), 0.f);
}

Samples click(int rate, float amplitude)
{
    // 25 ms: a noise burst decaying with a 3 ms time constant over a 150 Hz
    // thump decaying with 8 ms; a fixed series, so every click is the same.
    const qint64 length = framesOf(rate, 0.025);
    Samples out(static_cast<size_t>(length));
    quint32 state = 0x1234567u;
    for (qint64 i = 0; i < length; ++i) {
        state = state * 1664525u + 1013904223u;
        const double noise = double(state >> 8) / double(1u << 24) * 2.0 - 1.0;
        const double t = double(i) / rate;
        const double value = 0.6 * noise * std::exp(-t / 0.003) + 0.4 * std::sin(kTwoPi * 150.0 * t) * std::exp(-t / 0.008);
        out[size_t(i)] = float(amplitude * value);
    }
    return out;
}

std::vector<qint64> clickFrames(int rate, double bpm, double seconds, double firstSeconds)
{
    std::vector<qint64> frames;
    const double period = 60.0 / bpm;
    for (double t = firstSeconds; t < seconds; t += period)
        frames.push_back(framesOf(rate, t));
    return frames;
}

Samples clickTrack(int rate, double bpm, double seconds, float amplitude, double firstSeconds)
{
    Samples out = silence(rate, seconds);
    const Samples one = click(rate, amplitude);
    for (const qint64 frame : clickFrames(rate, bpm, seconds, firstSeconds))
        mixInto(out, one, frame);
    out.resize(size_t(framesOf(rate, seconds)));
    return out;
}

Samples tone(int rate, double hz, double seconds, float amplitude)
{
    Samples out(static_cast<size_t>(framesOf(rate, seconds)));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = float(amplitude * std::sin(kTwoPi * hz * double(i) / rate));
    return out;
}

Samples toneBursts(int rate, double hz, double seconds, double onSeconds, double offSeconds, float amplitude)
{
    Samples out = silence(rate, seconds);
    const qint64 on = framesOf(rate, onSeconds);
    const qint64 period = on + framesOf(rate, offSeconds);
    const qint64 edge = std::max<qint64>(1, framesOf(rate, kBurstEdgeSeconds));
    for (qint64 i = 0; i < qint64(out.size()); ++i) {
        const qint64 inBurst = i % period;
        if (inBurst >= on)
            continue;
        double envelope = 1.0;
        if (inBurst < edge)
            envelope = 0.5 - 0.5 * std::cos(M_PI * double(inBurst) / edge);
        else if (on - inBurst <= edge)
            envelope = 0.5 - 0.5 * std::cos(M_PI * double(on - inBurst) / edge);
        out[size_t(i)] = float(amplitude * envelope * std::sin(kTwoPi * hz * double(i) / rate));
    }
    return out;
}

void mixInto(Samples &a, const Samples &b, qint64 offset)
{
    if (offset < 0)
        return;
    if (a.size() < size_t(offset) + b.size())
        a.resize(size_t(offset) + b.size(), 0.f);
    for (size_t i = 0; i < b.size(); ++i)
        a[size_t(offset) + i] += b[i];
}

Samples concat(const Samples &a, const Samples &b)
{
    Samples out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

Samples withGainDb(const Samples &samples, double db)
{
    const float gain = float(std::pow(10.0, db / 20.0));
    Samples out(samples.size());
    std::transform(samples.begin(), samples.end(), out.begin(), [gain](float s) { return s * gain; });
    return out;
}

std::vector<float> interleaveStereo(const Samples &left, const Samples &right)
{
    const size_t frames = std::max(left.size(), right.size());
    std::vector<float> out(frames * 2, 0.f);
    for (size_t i = 0; i < frames; ++i) {
        out[2 * i] = i < left.size() ? left[i] : 0.f;
        out[2 * i + 1] = i < right.size() ? right[i] : 0.f;
    }
    return out;
}

std::vector<float> onChannels(const Samples &mono, int channels)
{
    std::vector<float> out(mono.size() * size_t(channels));
    for (size_t i = 0; i < mono.size(); ++i)
        std::fill_n(out.begin() + qint64(i) * channels, channels, mono[i]);
    return out;
}

void feedInBlocks(const std::vector<float> &interleaved, int channels, int rate, int blockFrames,
                  qint64 startNs, const FeedFunction &feed)
{
    const qint64 frames = qint64(interleaved.size()) / channels;
    for (qint64 first = 0; first < frames; first += blockFrames) {
        const int count = int(std::min<qint64>(blockFrames, frames - first));
        feed(interleaved.data() + first * channels, count, frameTimeNs(first, rate, startNs));
    }
}

} // namespace jdl::soundfixtures
