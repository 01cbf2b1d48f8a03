#include "audio/songanalysis.h"

#include "audio/aubiolibrary.h"
#include "audio/soundmodule.h"
#include "core/threadname.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace jdl {

namespace {

// Frames read at a time: the cancel request is looked at between two.
constexpr qint64 kReadFrames = 4096;
// The attack envelope's step, in frames: the beats are put on the attack
// to within it.
constexpr int kEnvelopeFrames = 64;
// The steps an attack is measured over, after and before it (5.8 ms).
constexpr size_t kAttackSteps = 4;
// A beat is looked for on an attack at most this far from where the
// tracker put it (and never further than this part of a period).
constexpr double kRefineSeconds = 0.1;
constexpr double kRefinePeriods = 0.3;
// Beats closer than this part of a period are one.
constexpr double kSameBeat = 0.5;
// Attacks this close are one.
constexpr double kTolerance = 0.005;
// Intervals around a beat its local period is the median of.
constexpr int kLocalIntervals = 8;
// Beats the tracker left out before its first, after its last or in a gap
// are kept where an attack at least this share of the beats' usual one is.
constexpr float kExtendAttack = 0.3f;
// An attack halfway between two beats at least this share of the beats'
// usual one is a beat the tracker left out at half the tempo, up to this
// tempo.
constexpr float kHalfwayAttack = 0.5f;
constexpr double kFastestBpm = 240;
// The onsets' strength is measured over the detection function's last
// values (aubio reports an onset a few hops after its peak).
constexpr int kOnsetLookback = 6;
// The dither the beat tracker hears the sound with (-120 dB), and its
// silence gate below it.
constexpr float kDither = 1e-6f;
constexpr float kTrackerSilenceDb = -130.f;
// The onsets' silence gate.
constexpr float kOnsetSilenceDb = -70.f;
// The waveform's coarsest level holds at most this many bins.
constexpr size_t kCoarsestBins = 16;

QString fileLabel(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

// The aubio objects of one analysis, and the hop with its inaudible noise
// that the beat tracker is fed.
struct AubioObjects : AubioTrackers
{
    fvec_t *dithered = nullptr;

    AubioObjects(const AubioLibrary &l, int window, int hopSize, int rate) : AubioTrackers(l, window, hopSize, rate)
    {
        dithered = lib.new_fvec(uint_t(hopSize));
    }
    ~AubioObjects()
    {
        if (dithered) lib.del_fvec(dithered);
    }
    bool complete() const { return AubioTrackers::complete() && dithered; }
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + long(middle), values.end());
    return values[middle];
}

// What the beats are fitted to once the file is read: the attack envelope
// (how much the amplitude rose at each step), in frames.
class Attacks
{
public:
    Attacks(std::vector<float> rise, std::vector<float> amplitudes, int rate)
        : m_rise(std::move(rise)), m_amplitudes(std::move(amplitudes)), m_rate(rate)
    {
    }

    // Whether the sound rises above the silence floor within reach frames
    // of frame.
    bool soundNear(double frame, double reach) const
    {
        const qint64 first = std::max<qint64>(0, qint64((frame - reach) / kEnvelopeFrames));
        const qint64 last = std::min<qint64>(qint64(m_amplitudes.size()) - 1, qint64((frame + reach) / kEnvelopeFrames));
        const float floor = std::pow(10.f, SoundAnalyzer::kSilenceFloorDb / 20.f);
        for (qint64 i = first; i <= last; ++i) {
            if (m_amplitudes[size_t(i)] >= floor)
                return true;
        }
        return false;
    }

    // The step of the strongest attack within reach frames of frame, and
    // its rise (0 when there is none).
    std::pair<qint64, float> strongestNear(double frame, double reach) const
    {
        const qint64 first = std::max<qint64>(0, qint64(std::floor((frame - reach) / kEnvelopeFrames)));
        const qint64 last = std::min<qint64>(qint64(m_rise.size()) - 1, qint64(std::ceil((frame + reach) / kEnvelopeFrames)));
        qint64 best = -1;
        float bestRise = 0;
        for (qint64 i = first; i <= last; ++i) {
            if (m_rise[size_t(i)] > bestRise) {
                bestRise = m_rise[size_t(i)];
                best = i;
            }
        }
        return {best, bestRise};
    }
    // The steps of the attacks of at least threshold that are the strongest
    // within apart steps either side.
    std::vector<qint64> peaks(float threshold, qint64 apart) const
    {
        std::vector<qint64> found;
        for (qint64 i = 0; i < qint64(m_rise.size()); ++i) {
            if (m_rise[size_t(i)] < threshold)
                continue;
            bool strongest = true;
            for (qint64 k = std::max<qint64>(0, i - apart); k <= std::min<qint64>(qint64(m_rise.size()) - 1, i + apart) && strongest; ++k)
                strongest = k == i || m_rise[size_t(k)] < m_rise[size_t(i)] || (m_rise[size_t(k)] == m_rise[size_t(i)] && k > i);
            if (strongest)
                found.push_back(i);
        }
        return found;
    }
    float riseAt(qint64 step) const { return step >= 0 && step < qint64(m_rise.size()) ? m_rise[size_t(step)] : 0.f; }
    double seconds(qint64 step) const { return double(step) * kEnvelopeFrames / m_rate; }
    qint64 steps() const { return qint64(m_rise.size()); }

private:
    std::vector<float> m_rise;
    std::vector<float> m_amplitudes;
    int m_rate;
};

// The period around beat i (the median of the intervals near it).
double localPeriod(const std::vector<double> &beats, size_t i)
{
    std::vector<double> intervals;
    const size_t from = i > kLocalIntervals / 2 ? i - kLocalIntervals / 2 : 0;
    const size_t to = std::min(beats.size() - 1, from + kLocalIntervals);
    for (size_t k = from; k < to; ++k)
        intervals.push_back(beats[k + 1] - beats[k]);
    return median(intervals);
}

// The tracker's beats made whole: none in silence, each moved onto the
// strongest attack near it, the ones it found twice made one, the ones it
// left out in a gap, at half the tempo, half a period off (where the tempo
// changed), before its first and after its last put back where an attack is.
std::vector<double> refineBeats(std::vector<double> tracked, const Attacks &attacks, int rate, double duration)
{
    std::sort(tracked.begin(), tracked.end());
    if (tracked.size() < 2)
        return {};   // one beat is no tempo
    auto snap = [&](double seconds, double period, float *rise) {
        const double reach = std::min(kRefineSeconds, kRefinePeriods * period) * rate;
        const auto [step, r] = attacks.strongestNear(seconds * rate, reach);
        if (rise)
            *rise = r;
        return step >= 0 ? attacks.seconds(step) : seconds;
    };
    auto dedupe = [](std::vector<double> &beats) {
        std::sort(beats.begin(), beats.end());
        std::vector<double> kept;
        for (size_t i = 0; i < beats.size(); ++i) {
            if (!kept.empty()) {
                const double period = localPeriod(beats, i);
                if (beats[i] - kept.back() < kSameBeat * period)
                    continue;
            }
            kept.push_back(beats[i]);
        }
        beats = std::move(kept);
    };

    // The tracker goes on through silence (it hears the dither): no beat
    // without sound within a period.
    std::vector<double> beats;
    for (size_t i = 0; i < tracked.size(); ++i) {
        if (attacks.soundNear(tracked[i] * rate, localPeriod(tracked, i) * rate))
            beats.push_back(tracked[i]);
    }
    dedupe(beats);
    if (beats.size() < 2)
        return beats;
    for (size_t i = 0; i < beats.size(); ++i)
        beats[i] = snap(beats[i], localPeriod(beats, i), nullptr);
    dedupe(beats);
    if (beats.size() < 2)
        return {};
    std::vector<float> rises;
    for (const double beat : beats)
        rises.push_back(attacks.strongestNear(beat * rate, kEnvelopeFrames).second);
    std::vector<double> sortedRises(rises.begin(), rises.end());
    const float usualRise = float(median(sortedRises));
    if (usualRise <= 0)
        return {};
    // Nor does the song start or end on a beat without an attack (the
    // tracker going on as the sound dies away).
    {
        size_t first = 0, end = beats.size();
        while (first < end && rises[first] < kExtendAttack * usualRise)
            ++first;
        while (end > first && rises[end - 1] < kExtendAttack * usualRise)
            --end;
        beats = std::vector<double>(beats.begin() + long(first), beats.begin() + long(end));
        if (beats.size() < 2)
            return {};
    }
    const float enough = kExtendAttack * usualRise;

    // Gaps: a beat left out between two is put back on its attack, or on
    // the grid when there is none.
    std::vector<double> filled;
    for (size_t i = 0; i + 1 < beats.size(); ++i) {
        filled.push_back(beats[i]);
        const double period = localPeriod(beats, i);
        const double gap = beats[i + 1] - beats[i];
        const int missing = int(std::lround(gap / period)) - 1;
        for (int k = 1; k <= missing && missing < 64; ++k) {
            const double guess = beats[i] + gap * k / (missing + 1);
            float rise = 0;
            const double at = snap(guess, period, &rise);
            filled.push_back(rise >= enough ? at : guess);
        }
    }
    filled.push_back(beats.back());
    beats = std::move(filled);

    // The tracker at half the tempo: an attack as strong as a beat's halfway
    // between two beats is a beat too (up to kFastestBpm).
    std::vector<double> doubled;
    for (size_t i = 0; i + 1 < beats.size(); ++i) {
        doubled.push_back(beats[i]);
        const double gap = beats[i + 1] - beats[i];
        if (gap / 2 < 60.0 / kFastestBpm)
            continue;
        float rise = 0;
        const double at = snap(beats[i] + gap / 2, gap / 2, &rise);
        if (rise >= kHalfwayAttack * usualRise)
            doubled.push_back(at);
    }
    doubled.push_back(beats.back());
    beats = std::move(doubled);

    // Where the tempo changed the tracker keeps its old period for a while,
    // between the beats: an attack as strong as a beat's with no beat near
    // it is one, and a beat on no attack of its own between two close
    // ones was the tracker's guess.
    {
        const qint64 apart = qint64(0.1 * rate) / kEnvelopeFrames;
        std::vector<double> strong;
        for (const qint64 step : attacks.peaks(kHalfwayAttack * usualRise, apart))
            strong.push_back(attacks.seconds(step));
        const auto riseNear = [&](double t) { return attacks.strongestNear(t * rate, 0.01 * rate).second; };
        std::vector<double> added = beats;
        for (const double t : strong) {
            const auto next = std::lower_bound(added.begin(), added.end(), t);
            const size_t i = size_t(std::min<long>(long(added.size()) - 1, next - added.begin()));
            const double period = localPeriod(added, i);
            // The nearest beat: moved onto this attack when it sits on a much
            // weaker one (the tracker half a period off).
            auto nearest = added.end();
            if (next != added.end() && *next - t < kSameBeat * period)
                nearest = next;
            if (next != added.begin() && t - *(next - 1) < kSameBeat * period
                && (nearest == added.end() || t - *(next - 1) < *nearest - t))
                nearest = next - 1;
            const float strength = riseNear(t);
            if (nearest == added.end()) {
                added.insert(next, t);
            } else if (std::abs(*nearest - t) > kTolerance && riseNear(*nearest) < kHalfwayAttack * strength) {
                *nearest = t;
                std::sort(added.begin(), added.end());
            }
        }
        std::sort(added.begin(), added.end());
        std::vector<double> kept;
        for (size_t i = 0; i < added.size(); ++i) {
            const bool weak = riseNear(added[i]) < kExtendAttack * usualRise;
            const double period = localPeriod(added, i);
            if (weak && i > 0 && i + 1 < added.size() && added[i] - added[i - 1] < 0.75 * period
                && added[i + 1] - added[i] < 0.75 * period)
                continue;
            kept.push_back(added[i]);
        }
        beats = std::move(kept);
    }

    // Before the first and after the last: while attacks go on at the period.
    const double firstPeriod = localPeriod(beats, 0);
    std::vector<double> before;
    for (double t = beats.front() - firstPeriod; t >= -0.5 * kRefineSeconds; t -= firstPeriod) {
        float rise = 0;
        const double at = snap(std::max(0.0, t), firstPeriod, &rise);
        if (rise < enough)
            break;
        before.push_back(at);
        t = at;
    }
    const double lastPeriod = localPeriod(beats, beats.size() - 1);
    for (double t = beats.back() + lastPeriod; t < duration; t += lastPeriod) {
        float rise = 0;
        const double at = snap(t, lastPeriod, &rise);
        if (rise < enough)
            break;
        beats.push_back(at);
        t = at;
    }
    beats.insert(beats.begin(), before.rbegin(), before.rend());
    dedupe(beats);
    return beats;
}

} // namespace

std::vector<int> downbeatsFor(const std::vector<float> &accents, int beatsPerBar, int firstDownbeat)
{
    std::vector<int> downbeats;
    if (beatsPerBar < 2 || beatsPerBar > 12 || accents.empty())
        return downbeats;
    int phase = firstDownbeat;
    if (phase < 0) {
        std::vector<double> sums(size_t(beatsPerBar), 0.0);
        std::vector<int> counts(size_t(beatsPerBar), 0);
        for (size_t i = 0; i < accents.size(); ++i) {
            sums[i % size_t(beatsPerBar)] += accents[i];
            ++counts[i % size_t(beatsPerBar)];
        }
        phase = 0;
        for (int p = 1; p < beatsPerBar; ++p) {
            if (sums[size_t(p)] / std::max(1, counts[size_t(p)]) > sums[size_t(phase)] / std::max(1, counts[size_t(phase)]))
                phase = p;
        }
    } else if (phase >= int(accents.size())) {
        return downbeats;
    }
    // Bars before the first downbeat the user chose count back from it.
    for (int i = phase % beatsPerBar; i < int(accents.size()); i += beatsPerBar)
        downbeats.push_back(i);
    return downbeats;
}

void SongAnalysis::setBars(int bpb, int firstDownbeat)
{
    beatsPerBar = bpb;
    downbeats = downbeatsFor(beatAccents, bpb, firstDownbeat);
}

bool analyseSong(const QString &path, SongAnalysis *result, QString *error, const std::atomic<bool> *cancel,
                 const std::function<void(int)> &progress)
{
    const QString name = fileLabel(path);
    QString why;
    const SoundModule *module = soundModule(&why);
    if (!module) {
        *error = QStringLiteral("Le fichier son « %1 » ne peut pas être lu : %2.").arg(name, why);
        return false;
    }
    std::unique_ptr<SoundFileDecoder> decoder(module->newFileDecoder());
    SoundFileInfo info;
    if (!decoder->open(path, &info, error))
        return false;
    if (info.frames > qint64(SongAnalysis::kMaxSeconds) * info.sampleRate) {
        *error = QStringLiteral("Le fichier son « %1 » ne peut pas être lu : il dure plus de 30 minutes.").arg(name);
        return false;
    }
    const std::shared_ptr<const AubioLibrary> library = aubioLibrary();
    if (!library->error.isEmpty()) {
        *error = QStringLiteral("Le morceau « %1 » ne peut pas être analysé : %2.").arg(name, library->error);
        return false;
    }
    const int rate = info.sampleRate;
    const int channels = info.channels;
    const int hop = 2 * SoundAnalyzer::hopSizeFor(rate);   // 512 frames at 44.1 and 48 kHz
    const int window = 2 * hop;
    AubioObjects a(*library, window, hop, rate);
    if (!a.complete()) {
        *error = QStringLiteral("Le morceau « %1 » ne peut pas être analysé : mémoire insuffisante.").arg(name);
        return false;
    }
    const AubioLibrary &lib = *library;
    lib.aubio_tempo_set_silence(a.tempo, kTrackerSilenceDb);
    lib.aubio_onset_set_silence(a.onset, kOnsetSilenceDb);

    SongAnalysis song;
    song.sampleRate = rate;
    song.channels = channels;
    song.frames = info.frames;
    song.durationSeconds = double(info.frames) / rate;
    song.bandHopFrames = hop;

    // The bands as the live analysis measures them: a Hann window, the
    // energy of each band's bins, scaled to the sound's RMS in that band.
    std::vector<float> hann(static_cast<size_t>(window));
    double sumSquares = 0;
    for (int i = 0; i < window; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / window);
        hann[size_t(i)] = float(w);
        sumSquares += w * w;
    }
    const float bandScale = float(std::sqrt(2.0 / (double(window) * sumSquares)));
    const auto bandBins = SoundAnalyzer::bandBinsFor(window, rate);
    const size_t hops = size_t(info.frames / hop) + 1;
    for (auto &band : song.bandEnergies)
        band.reserve(hops);

    SongAnalysis::PeakLevel level0;
    level0.samplesPerBin = SongAnalysis::kFirstBinFrames;
    level0.min.reserve(size_t(info.frames / SongAnalysis::kFirstBinFrames) + 1);
    level0.max.reserve(level0.min.capacity());
    float binMin = 0, binMax = 0;
    int binFill = 0;

    std::vector<float> amplitudes;
    amplitudes.reserve(size_t(info.frames / kEnvelopeFrames) + 1);
    double envelopeSquares = 0;
    int envelopeFill = 0;

    std::vector<float> history(static_cast<size_t>(window), 0.f);
    int hopFill = 0;
    qint64 hopsDone = 0;
    std::vector<double> tracked;
    std::array<float, kOnsetLookback> recentDescriptors{};
    int recentIndex = 0;
    std::vector<SongAnalysis::Onset> onsets;
    float strongestOnset = 0;

    auto analyseHop = [&] {
        std::memmove(history.data(), history.data() + hop, sizeof(float) * size_t(window - hop));
        std::memcpy(history.data() + (window - hop), a.hop->data, sizeof(float) * size_t(hop));
        for (int i = 0; i < window; ++i)
            a.windowed->data[i] = history[size_t(i)] * hann[size_t(i)];
        lib.aubio_fft_do(a.fft, a.windowed, a.spectrum);
        for (int b = 0; b < SoundHop::BandCount; ++b) {
            double energy = 0;
            for (int k = bandBins[size_t(b)]; k < bandBins[size_t(b) + 1]; ++k)
                energy += double(a.spectrum->norm[k]) * a.spectrum->norm[k];
            song.bandEnergies[size_t(b)].push_back(float(std::sqrt(energy)) * bandScale);
        }
        // aubio's tracker drops a beat that falls on a silent hop (and digital
        // silence is always silent to it): it hears the sound with a dither
        // far below anything audible, so that a beat due just before a
        // click is kept.
        for (int i = 0; i < hop; ++i)
            a.dithered->data[i] = a.hop->data[i] + ((i & 1) ? kDither : -kDither);
        lib.aubio_tempo_do(a.tempo, a.dithered, a.tempoOut);
        if (a.tempoOut->data[0] != 0)
            tracked.push_back(double(lib.aubio_tempo_get_last(a.tempo)) / rate);
        lib.aubio_onset_do(a.onset, a.hop, a.onsetOut);
        float descriptor = float(lib.aubio_onset_get_descriptor(a.onset));
        if (!std::isfinite(descriptor) || descriptor < 0)
            descriptor = 0;
        recentDescriptors[size_t(recentIndex)] = descriptor;
        recentIndex = (recentIndex + 1) % kOnsetLookback;
        if (a.onsetOut->data[0] != 0) {
            const float strength = *std::max_element(recentDescriptors.begin(), recentDescriptors.end());
            onsets.push_back({double(lib.aubio_onset_get_last(a.onset)) / rate, strength});
            strongestOnset = std::max(strongestOnset, strength);
        }
        ++hopsDone;
    };

    std::vector<float> block(size_t(kReadFrames) * size_t(channels));
    const float mix = 1.f / float(channels);
    qint64 framesRead = 0;
    int lastPercent = -1;
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            error->clear();
            return false;
        }
        const qint64 got = decoder->read(block.data(), kReadFrames);
        if (got <= 0)
            break;
        for (qint64 f = 0; f < got; ++f) {
            const float *in = block.data() + f * channels;
            float sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += in[c];
            float mono = sum * mix;
            if (!std::isfinite(mono))
                mono = 0;
            mono = std::clamp(mono, -1.f, 1.f);

            if (binFill == 0) {
                binMin = binMax = mono;
            } else {
                binMin = std::min(binMin, mono);
                binMax = std::max(binMax, mono);
            }
            if (++binFill == SongAnalysis::kFirstBinFrames) {
                level0.min.push_back(binMin);
                level0.max.push_back(binMax);
                binFill = 0;
            }

            envelopeSquares += double(mono) * mono;
            if (++envelopeFill == kEnvelopeFrames) {
                amplitudes.push_back(float(std::sqrt(envelopeSquares / kEnvelopeFrames)));
                envelopeSquares = 0;
                envelopeFill = 0;
            }

            a.hop->data[hopFill++] = mono;
            if (hopFill == hop) {
                analyseHop();
                hopFill = 0;
            }
        }
        framesRead += got;
        const int percent = int(std::min<qint64>(99, framesRead * 99 / std::max<qint64>(1, info.frames)));
        if (progress && percent != lastPercent) {
            lastPercent = percent;
            progress(percent);
        }
    }
    if (decoder->error() || framesRead < info.frames) {
        const double at = double(framesRead) / rate;
        *error = QStringLiteral("Le fichier son « %1 » est abîmé : lecture arrêtée à %2 s sur %3 s.")
                     .arg(name, QLocale(QLocale::French).toString(at, 'f', 1),
                          QLocale(QLocale::French).toString(song.durationSeconds, 'f', 1));
        return false;
    }
    if (binFill > 0) {
        level0.min.push_back(binMin);
        level0.max.push_back(binMax);
    }
    if (hopFill > 0) {
        std::fill(a.hop->data + hopFill, a.hop->data + hop, 0.f);
        analyseHop();
    }

    // The waveform's coarser levels.
    song.peaks.push_back(std::move(level0));
    while (song.peaks.back().min.size() > kCoarsestBins) {
        const SongAnalysis::PeakLevel &finer = song.peaks.back();
        SongAnalysis::PeakLevel coarser;
        coarser.samplesPerBin = finer.samplesPerBin * SongAnalysis::kLevelFactor;
        for (size_t i = 0; i < finer.min.size(); i += SongAnalysis::kLevelFactor) {
            const size_t end = std::min(finer.min.size(), i + SongAnalysis::kLevelFactor);
            coarser.min.push_back(*std::min_element(finer.min.begin() + long(i), finer.min.begin() + long(end)));
            coarser.max.push_back(*std::max_element(finer.max.begin() + long(i), finer.max.begin() + long(end)));
        }
        song.peaks.push_back(std::move(coarser));
    }

    // Beats, tempo and bars.
    // An attack: how much louder the sound is over the steps from there
    // than it was just before (a kick's low note takes a few milliseconds to
    // rise; a hi-hat's click is loud for one step only).
    std::vector<float> rise(amplitudes.size(), 0.f);
    for (size_t i = kAttackSteps; i + kAttackSteps <= amplitudes.size(); ++i) {
        float before = 0, after = 0;
        for (size_t k = 0; k < kAttackSteps; ++k) {
            before = std::max(before, amplitudes[i - 1 - k]);
            after += amplitudes[i + k];
        }
        rise[i] = std::max(0.f, after / kAttackSteps - before);
    }
    const Attacks attacks(std::move(rise), std::move(amplitudes), rate);
    song.beats = refineBeats(std::move(tracked), attacks, rate, song.durationSeconds);
    std::vector<double> intervals;
    for (size_t i = 1; i < song.beats.size(); ++i)
        intervals.push_back(song.beats[i] - song.beats[i - 1]);
    const double period = median(intervals);
    song.bpm = period > 0 ? 60.0 / period : 0;
    // A beat's accent: the bass at its attack (a kick on the downbeat).
    const std::vector<float> &bass = song.bandEnergies[SoundHop::Bass];
    float loudest = 0;
    for (const double beat : song.beats) {
        const qint64 at = qint64(beat * rate) / hop;
        float accent = 0;
        for (qint64 h = at; h <= at + 3 && h < qint64(bass.size()); ++h)
            accent = std::max(accent, bass[size_t(h)]);
        song.beatAccents.push_back(accent);
        loudest = std::max(loudest, accent);
    }
    if (loudest > 0) {
        for (float &accent : song.beatAccents)
            accent /= loudest;
    }
    song.setBars(4, -1);

    for (SongAnalysis::Onset &onset : onsets)
        onset.strength = strongestOnset > 0 ? std::min(1.f, onset.strength / strongestOnset) : 0.f;
    song.onsets = std::move(onsets);

    if (progress)
        progress(100);
    *result = std::move(song);
    return true;
}

SongAnalysisJob::SongAnalysisJob(QObject *parent)
    : QObject(parent),
      m_cancel(std::make_shared<std::atomic<bool>>(false)),
      m_done(std::make_shared<std::atomic<bool>>(true))
{
    qRegisterMetaType<jdl::SongAnalysis>();
}

SongAnalysisJob::~SongAnalysisJob()
{
    cancel();
}

void SongAnalysisJob::cancel()
{
    ++m_generation;
    m_cancel->store(true);
    if (m_thread.joinable())
        m_thread.join();
}

void SongAnalysisJob::start(const QString &path)
{
    cancel();
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    m_done = std::make_shared<std::atomic<bool>>(false);
    const quint64 generation = m_generation;
    // The thread ends before the job is deleted (cancel() joins it), so
    // what it posts to the job finds it; what a cancelled run posted is
    // told apart by its generation.
    m_thread = std::thread([this, path, generation, cancelFlag = m_cancel, done = m_done] {
        nameCurrentThread(kThreadName);
        QElapsedTimer sinceProgress;
        int shown = -1;
        auto progress = [&](int percent) {
            if (percent != 100 && shown >= 0 && sinceProgress.elapsed() < 1000 / kProgressPerSecond)
                return;
            shown = percent;
            sinceProgress.start();
            QMetaObject::invokeMethod(this, [this, generation, percent] {
                if (generation == m_generation)
                    emit progressChanged(percent);
            }, Qt::QueuedConnection);
        };
        SongAnalysis analysis;
        QString error;
        const bool ok = analyseSong(path, &analysis, &error, cancelFlag.get(), progress);
        done->store(true);
        if (cancelFlag->load())
            return;
        QMetaObject::invokeMethod(this, [this, generation, ok, analysis = std::move(analysis), error] {
            if (generation != m_generation)
                return;
            if (ok)
                emit finished(analysis);
            else
                emit failed(error);
        }, Qt::QueuedConnection);
    });
}

} // namespace jdl
