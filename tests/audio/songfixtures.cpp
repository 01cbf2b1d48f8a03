/*
 * Renders test songs as mono float buffers and saves interleaved samples as sound files. A list of
 * beat times in seconds comes first; the renderers place sounds on it, and a test can keep the
 * same list as the truth to compare with. Sounds are added at their nearest frame and may run past
 * the end, so each renderer cuts its buffer to length last. The drum noise starts from a constant
 * seed, so equal arguments give equal drums.
 */
#include "songfixtures.h"

#include <QFile>

#include <sndfile.h>

#include <cmath>
#include <random>

namespace jdl::songfixtures {

std::vector<double> steadyBeats(double bpm, double seconds, double firstSeconds)
{
    std::vector<double> beats;
    // No beat falls in the last 50 ms: 120 BPM over 20 s from 0.5 gives 39 beats, the last at
    // 19.5.
    for (double t = firstSeconds; t < seconds - 0.05; t += 60.0 / bpm)
        beats.push_back(t);
    return beats;
}

std::vector<double> changingBeats(double bpm, double laterBpm, double changeSeconds, double seconds,
                                  double firstSeconds)
{
    std::vector<double> beats;
    // The beat an interval starts from picks its tempo: 120 then 140 BPM at 20 s gives 19.87,
    // 20.37, then 20.80.
    for (double t = firstSeconds; t < seconds - 0.05; t += 60.0 / (t < changeSeconds ? bpm : laterBpm))
        beats.push_back(t);
    return beats;
}

namespace {

void addAt(Samples &out, const Samples &sound, double seconds, int rate)
{
    soundfixtures::mixInto(out, sound, qint64(std::llround(seconds * rate)));
}

Samples kick(int rate, float amplitude)
{
    Samples s(size_t(rate * 0.25));
    double phase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = double(i) / rate;
        const double hz = 50.0 + 100.0 * std::exp(-t / 0.03);
        // The pitch falls from 150 towards 50 Hz, so the phase is summed sample by sample.
        phase += 2 * M_PI * hz / rate;
        s[i] = float(amplitude * std::exp(-t / 0.08) * std::sin(phase));
    }
    return s;
}

Samples snare(int rate, float amplitude, std::mt19937 &noise)
{
    std::uniform_real_distribution<float> n(-1.f, 1.f);
    Samples s(size_t(rate * 0.18));
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = double(i) / rate;
        s[i] = float(amplitude * (0.6 * n(noise) * std::exp(-t / 0.05)
                                  + 0.4 * std::sin(2 * M_PI * 190 * t) * std::exp(-t / 0.04)));
    }
    return s;
}

Samples hat(int rate, float amplitude, std::mt19937 &noise)
{
    std::uniform_real_distribution<float> n(-1.f, 1.f);
    Samples s(size_t(rate * 0.04));
    float last = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const float white = n(noise);
        // Two neighbours differ by up to 2, hence the half.
        s[i] = float(amplitude * (white - last) * 0.5 * std::exp(-double(i) / rate / 0.01));   // high-passed
        last = white;
    }
    return s;
}

} // namespace

Samples clicks(int rate, const std::vector<double> &beats, double seconds)
{
    Samples out = soundfixtures::silence(rate, seconds);
    const Samples one = soundfixtures::click(rate, 0.7f);
    for (const double t : beats)
        addAt(out, one, t, rate);
    out.resize(size_t(seconds * rate));
    return out;
}

Samples drums(int rate, const std::vector<double> &beats, double seconds)
{
    std::mt19937 noise(7);
    Samples out = soundfixtures::silence(rate, seconds);
    const Samples downKick = kick(rate, 0.8f), thirdKick = kick(rate, 0.5f);
    // Kicks and snare are rendered once; each hat draws fresh noise from the same generator, so
    // call order shapes the samples.
    const Samples backbeat = snare(rate, 0.45f, noise);
    for (size_t i = 0; i < beats.size(); ++i) {
        const double t = beats[i];
        switch (i % 4) {
        case 0: addAt(out, downKick, t, rate); break;
        case 2: addAt(out, thirdKick, t, rate); break;
        default: addAt(out, backbeat, t, rate); break;
        }
        addAt(out, hat(rate, 0.12f, noise), t, rate);
        // The last beat reuses the interval before it, a lone beat takes 0.5 s.
        const double next = i + 1 < beats.size() ? beats[i + 1] : t + (i > 0 ? t - beats[i - 1] : 0.5);
        addAt(out, hat(rate, 0.08f, noise), (t + next) / 2, rate);
    }
    out.resize(size_t(seconds * rate));
    return out;
}

bool writeSound(const QString &path, const std::vector<float> &interleaved, int channels, int rate, int format)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    const sf_count_t frames = sf_count_t(interleaved.size() / size_t(channels));
    const bool ok = sf_writef_float(file, interleaved.data(), frames) == frames;
    // Closing comes first in the test, so a short write still releases the file.
    return sf_close(file) == 0 && ok;
}

} // namespace jdl::songfixtures
