#include "audio/soundanalyzer.h"

#include "audio/aubiolibrary.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace jdl {

namespace {

constexpr int kMinRate = 8000;
constexpr int kMaxRate = 192000;
// How many hops back the strongest onset value is kept: aubio finds an
// onset a few hops after the peak of its detection function.
constexpr int kOnsetLookback = 6;
// Beats kept for the tempo fit.
constexpr size_t kFittedBeats = 16;
constexpr size_t kMinFittedBeats = 4;
// A beat closer than this part of a period to the previous one is the same
// beat found again (it only corrects the phase).
constexpr double kSameBeat = 0.6;
// Beats go on while there was sound within this many periods.
constexpr double kBeatsAfterSound = 1.25;
constexpr qint64 kBeatsAfterSoundUnknownTempoNs = 1000000000;
// aubio's tempo changed by more than this: the fit starts over.
constexpr double kTempoChange = 0.08;
// The level aubio hears: the sound is scaled so that its recent peak (RMS
// over the window) is at kAubioLevel, scaled up by at most what brings the
// reference floor there.
constexpr float kAubioLevel = 0.25f;
constexpr float kAubioSilenceDb = -90.f;

float fromDb(float db)
{
    return std::pow(10.f, db / 20.f);
}

} // namespace

QString SoundAnalyzer::unavailableReason()
{
    return aubioLibrary()->error;
}

void SoundAnalyzer::setLibraryName(const QString &name)
{
    setAubioLibraryName(name);
}

SoundAnalyzer::Listener::~Listener() = default;

namespace {
// The library this stream's analysis started with, held for as long as
// its aubio objects.
struct AubioLibraryHold
{
    const std::shared_ptr<const AubioLibrary> library;
};
} // namespace

// The aubio objects of one stream.
struct SoundAnalyzer::Aubio : AubioLibraryHold, AubioTrackers
{
    std::array<float, kOnsetLookback> recentOnsetValues{};
    int recentOnsetIndex = 0;

    Aubio(std::shared_ptr<const AubioLibrary> opened, int window, int hopSize, int rate)
        : AubioLibraryHold{std::move(opened)}, AubioTrackers(*library, window, hopSize, rate)
    {
    }

    // A fresh beat tracker and onset detector, as at the stream's start.
    bool restartTrackers(int window, int hopSize, int rate)
    {
        if (onset) lib.del_aubio_onset(onset);
        if (tempo) lib.del_aubio_tempo(tempo);
        tempo = lib.new_aubio_tempo("default", uint_t(window), uint_t(hopSize), uint_t(rate));
        onset = lib.new_aubio_onset("specflux", uint_t(window), uint_t(hopSize), uint_t(rate));
        if (!tempo || !onset)
            return false;
        lib.aubio_tempo_set_silence(tempo, kAubioSilenceDb);
        lib.aubio_onset_set_silence(onset, kAubioSilenceDb);
        recentOnsetValues.fill(0.f);
        return true;
    }
};

int SoundAnalyzer::hopSizeFor(int sampleRate)
{
    // The longest power of two whose duration is at most 256 frames at
    // 44.1 kHz; 48 kHz keeps 256 (5.3 ms).
    int hop = 2048;
    while (hop > 32 && qint64(hop) * 44100 > qint64(256) * sampleRate)
        hop /= 2;
    return hop;
}

std::array<int, SoundHop::BandCount + 1> SoundAnalyzer::bandBinsFor(int window, int sampleRate)
{
    const auto binAt = [&](float hz) {
        return std::clamp(int(std::ceil(hz * window / sampleRate)), 1, window / 2 + 1);
    };
    return {binAt(kBassBottomHz), binAt(kBassTopHz), binAt(kTrebleBottomHz), window / 2 + 1};
}

SoundAnalyzer::SoundAnalyzer() = default;
SoundAnalyzer::~SoundAnalyzer() = default;

qint64 SoundAnalyzer::hopDurationNs() const
{
    return m_sampleRate > 0 ? qint64(m_hop) * 1000000000LL / m_sampleRate : 0;
}

bool SoundAnalyzer::start(int sampleRate, int channels)
{
    m_aubio.reset();
    m_sampleRate = 0;
    m_channels = 0;
    if (sampleRate < kMinRate || sampleRate > kMaxRate || channels < 1)
        return false;
    std::shared_ptr<const AubioLibrary> library = aubioLibrary();
    if (!library->error.isEmpty())
        return false;
    const AubioLibrary &lib = *library;
    const int hop = hopSizeFor(sampleRate);
    const int window = 4 * hop;
    auto aubio = std::make_unique<Aubio>(library, window, hop, sampleRate);
    if (!aubio->complete())
        return false;
    // aubio hears the sound after the gain: its own silence gate only
    // keeps it from reading rounding noise; the floor is ours, on the sound
    // as it came.
    lib.aubio_tempo_set_silence(aubio->tempo, kAubioSilenceDb);
    lib.aubio_onset_set_silence(aubio->onset, kAubioSilenceDb);

    m_aubio = std::move(aubio);
    m_sampleRate = sampleRate;
    m_channels = channels;
    m_hop = hop;
    m_window = window;
    // Hann window, and the scale that turns a band's spectral energy into
    // the RMS amplitude of the sound in that band.
    m_window_coefficients.assign(size_t(window), 0.f);
    double sumSquares = 0;
    for (int i = 0; i < window; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / window);
        m_window_coefficients[size_t(i)] = float(w);
        sumSquares += w * w;
    }
    m_bandScale = float(std::sqrt(2.0 / (double(window) * sumSquares)));
    m_history.assign(size_t(window), 0.f);
    m_filled = 0;
    m_framesDone = 0;
    m_blockFrame = 0;
    m_blockNs = 0;

    m_bandBins = bandBinsFor(window, sampleRate);
    m_peaks.fill(0.f);
    const double hopSeconds = double(hop) / sampleRate;
    m_peakRelease = float(std::exp(-hopSeconds * 1000.0 / kPeakReleaseMs));
    m_onsetRelease = m_peakRelease;
    m_onsetPeak = 0;
    m_inputPeak = 0;
    m_bpm = 0;
    m_lastBeatNs = 0;
    m_lastSoundNs = 0;
    m_beatTimes.clear();
    m_beatTimes.reserve(kFittedBeats + 1);
    m_fitPeriodFrames = 0;
    m_inSilence = true;
    m_trackerResting = true;
    m_trackerFed = false;
    m_trackerStartFrame = 0;
    return true;
}

qint64 SoundAnalyzer::timeOfFrame(quint64 frame) const
{
    const qint64 offset = qint64(frame) - qint64(m_blockFrame);
    return m_blockNs + offset * 1000000000LL / m_sampleRate;
}

void SoundAnalyzer::feed(const float *interleaved, int frames, qint64 firstFrameNs, Listener &listener)
{
    if (!m_aubio || !interleaved || frames <= 0)
        return;
    m_blockFrame = m_framesDone + quint64(m_filled);
    m_blockNs = firstFrameNs;
    smpl_t *hop = m_aubio->hop->data;
    const int channels = m_channels;
    const float mix = 1.f / float(channels);
    for (int frame = 0; frame < frames; ++frame) {
        const float *samples = interleaved + qint64(frame) * channels;
        float sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += samples[c];
        float mono = sum * mix;
        if (!std::isfinite(mono))
            mono = 0;
        hop[m_filled++] = std::clamp(mono, -1.f, 1.f);
        if (m_filled == m_hop) {
            analyseHop(listener);
            m_filled = 0;
            m_framesDone += quint64(m_hop);
        }
    }
}

void SoundAnalyzer::analyseHop(Listener &listener)
{
    Aubio &a = *m_aubio;
    const AubioLibrary &lib = a.lib;
    SoundHop result;
    result.timeNs = timeOfFrame(m_framesDone);

    // The amplitude of the last window: silent below the floor.
    std::memmove(m_history.data(), m_history.data() + m_hop, sizeof(float) * size_t(m_window - m_hop));
    std::memcpy(m_history.data() + (m_window - m_hop), a.hop->data, sizeof(float) * size_t(m_hop));
    double squares = 0;
    for (const float sample : m_history)
        squares += double(sample) * sample;
    result.rms = float(std::sqrt(squares / m_window));
    result.silent = result.rms < fromDb(kSilenceFloorDb);

    // The three bands, on the last window.
    for (int i = 0; i < m_window; ++i)
        a.windowed->data[i] = m_history[size_t(i)] * m_window_coefficients[size_t(i)];
    lib.aubio_fft_do(a.fft, a.windowed, a.spectrum);
    float loudestPeak = 0;
    for (int b = 0; b < SoundHop::BandCount; ++b) {
        double energy = 0;
        for (int k = m_bandBins[size_t(b)]; k < m_bandBins[size_t(b) + 1]; ++k)
            energy += double(a.spectrum->norm[k]) * a.spectrum->norm[k];
        const float raw = float(std::sqrt(energy)) * m_bandScale;
        result.rawLevels[size_t(b)] = raw;
        float &peak = m_peaks[size_t(b)];
        peak = std::max(raw, peak * m_peakRelease);
        loudestPeak = std::max(loudestPeak, peak);
    }
    const float referenceFloor = std::max(fromDb(kReferenceFloorDb), loudestPeak * kCrossBandRatio);
    for (int b = 0; b < SoundHop::BandCount; ++b) {
        const float reference = std::max(m_peaks[size_t(b)], referenceFloor);
        result.levels[size_t(b)] = result.silent ? 0.f : std::min(1.f, result.rawLevels[size_t(b)] / reference);
    }

    // aubio hears the sound at one level whatever its volume, so that
    // beats and onsets do not depend on it.
    m_inputPeak = std::max(result.rms, m_inputPeak * m_peakRelease);
    const float gain = kAubioLevel / std::max(m_inputPeak, fromDb(kReferenceFloorDb));
    for (int i = 0; i < m_hop; ++i)
        a.hop->data[i] *= gain;

    // A silent spell: the tracker and the onset detector hear none of it
    // (silence is not a tempo, and a tracker fed seconds of silence is slow
    // to lock on the music that follows); when sound comes back they start
    // afresh, as at the stream's start.
    const qint64 hopEndNs = result.timeNs + hopDurationNs();
    const bool resting = result.silent && (m_lastSoundNs == 0 || hopEndNs - m_lastSoundNs > kTrackerRestNs);
    if (resting) {
        m_trackerResting = true;
        m_inSilence = true;   // no beat, and the beats start over with the sound
        m_lastBeatNs = 0;
        m_beatTimes.clear();
        m_bpm = 0;
        result.bpm = 0;
        listener.hopAnalysed(result);
        return;
    }
    if (m_trackerResting) {
        m_trackerResting = false;
        if (m_trackerFed && !a.restartTrackers(m_window, m_hop, m_sampleRate)) {
            m_aubio.reset();   // out of memory: nothing more is analysed
            m_sampleRate = 0;
            listener.hopAnalysed(result);
            return;
        }
        m_trackerStartFrame = m_framesDone;
    }
    m_trackerFed = true;

    // Beats and tempo; aubio counts its frames from the hop it first heard.
    lib.aubio_tempo_do(a.tempo, a.hop, a.tempoOut);
    float aubioBpm = float(lib.aubio_tempo_get_bpm(a.tempo));
    if (!std::isfinite(aubioBpm) || aubioBpm < 0)
        aubioBpm = 0;
    const bool aubioBeat = a.tempoOut->data[0] != 0;
    const float aubioPeriodFrames = aubioBpm > 0 ? 60.f * m_sampleRate / aubioBpm : 0.f;
    takeBeat(result, aubioBeat,
             aubioBeat ? timeOfFrame(m_trackerStartFrame + lib.aubio_tempo_get_last(a.tempo)) : 0,
             aubioPeriodFrames);
    const float fitted = fittedBpm();
    // No sound within the beats' window: no tempo either.
    m_bpm = m_inSilence ? 0.f : fitted > 0 ? fitted : aubioBpm;
    result.bpm = m_bpm;

    // Onsets, with their strength against the recent strongest.
    lib.aubio_onset_do(a.onset, a.hop, a.onsetOut);
    float descriptor = float(lib.aubio_onset_get_descriptor(a.onset));
    if (!std::isfinite(descriptor) || descriptor < 0)
        descriptor = 0;
    a.recentOnsetValues[size_t(a.recentOnsetIndex)] = descriptor;
    a.recentOnsetIndex = (a.recentOnsetIndex + 1) % kOnsetLookback;
    m_onsetPeak = std::max(descriptor, m_onsetPeak * m_onsetRelease);
    if (a.onsetOut->data[0] != 0 && !result.silent) {
        result.onset = true;
        result.onsetNs = timeOfFrame(m_trackerStartFrame + lib.aubio_onset_get_last(a.onset));
        const float strongest = *std::max_element(a.recentOnsetValues.begin(), a.recentOnsetValues.end());
        result.onsetStrength = m_onsetPeak > 0 ? std::min(1.f, strongest / m_onsetPeak) : 0.f;
    }

    listener.hopAnalysed(result);
}

// aubio's tracker finds most beats but, on sparse sound (a click track
// between silences), skips one now and then and keeps its period to whole
// hops. The beats handed on are aubio's, and between them, while there is
// sound, the ones its tempo predicts; an aubio beat close to one already
// handed on only corrects the phase.
bool SoundAnalyzer::takeBeat(SoundHop &hop, bool aubioBeat, qint64 aubioBeatNs, float aubioPeriodFrames)
{
    const qint64 hopEndNs = hop.timeNs + hopDurationNs();
    if (!hop.silent)
        m_lastSoundNs = hopEndNs;
    if (aubioPeriodFrames > 0 && m_fitPeriodFrames > 0
        && std::abs(aubioPeriodFrames - m_fitPeriodFrames) > kTempoChange * m_fitPeriodFrames)
        m_beatTimes.clear();
    if (m_beatTimes.empty())
        m_fitPeriodFrames = aubioPeriodFrames;
    const float fitted = fittedBpm();
    const double periodNs = fitted > 0 ? 60e9 / fitted
                          : aubioPeriodFrames > 0 ? aubioPeriodFrames * 1e9 / m_sampleRate : 0;
    const qint64 soundWindowNs = periodNs > 0 ? qint64(periodNs * kBeatsAfterSound) : kBeatsAfterSoundUnknownTempoNs;
    m_inSilence = m_lastSoundNs == 0 || hopEndNs - m_lastSoundNs > soundWindowNs;
    if (m_inSilence) {
        // Silence: no beat, and the beats start over with the sound.
        m_lastBeatNs = 0;
        m_beatTimes.clear();
        return false;
    }
    qint64 beatNs = 0;
    if (aubioBeat) {
        if (m_lastBeatNs != 0 && periodNs > 0 && double(aubioBeatNs - m_lastBeatNs) < kSameBeat * periodNs) {
            m_lastBeatNs = aubioBeatNs;
            if (!m_beatTimes.empty())
                m_beatTimes.back() = aubioBeatNs;
            return false;
        }
        beatNs = aubioBeatNs;
    } else if (m_lastBeatNs != 0 && periodNs > 0 && double(hopEndNs - m_lastBeatNs) > periodNs) {
        beatNs = m_lastBeatNs + qint64(periodNs);
    } else {
        return false;
    }
    m_lastBeatNs = beatNs;
    m_beatTimes.push_back(beatNs);
    if (m_beatTimes.size() > kFittedBeats)
        m_beatTimes.erase(m_beatTimes.begin());
    hop.beat = true;
    hop.beatNs = beatNs;
    return true;
}

// The tempo as the slope of the recent beats against their numbers (a
// skipped beat counts), 0 with too few of them.
float SoundAnalyzer::fittedBpm() const
{
    if (m_beatTimes.size() < kMinFittedBeats || m_fitPeriodFrames <= 0)
        return 0;
    const double guessNs = double(m_fitPeriodFrames) * 1e9 / m_sampleRate;
    const qint64 first = m_beatTimes.front();
    double sumN = 0, sumT = 0, sumNN = 0, sumNT = 0;
    const double count = double(m_beatTimes.size());
    for (const qint64 t : m_beatTimes) {
        const double n = std::round(double(t - first) / guessNs);
        const double s = double(t - first);
        sumN += n;
        sumT += s;
        sumNN += n * n;
        sumNT += n * s;
    }
    const double spread = count * sumNN - sumN * sumN;
    if (spread <= 0)
        return 0;
    const double slopeNs = (count * sumNT - sumN * sumT) / spread;
    return slopeNs > 0 ? float(60e9 / slopeNs) : 0.f;
}

} // namespace jdl
