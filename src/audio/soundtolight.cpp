#include "audio/soundtolight.h"

#include <cmath>

namespace jdl {

SoundLampSink::~SoundLampSink() = default;

SoundToLight::SoundToLight(SoundLampSink &sink) : m_sink(sink)
{
    m_bandChannels[SoundHop::Bass] = kDefaultBassChannels;
    m_bandChannels[SoundHop::Middle] = kDefaultMiddleChannels;
    m_bandChannels[SoundHop::Treble] = kDefaultTrebleChannels;
    for (auto &threshold : m_thresholds)
        threshold = kThresholdBase;
}

SoundToLight::~SoundToLight() = default;

void SoundToLight::setMode(Mode mode)
{
    std::lock_guard lock(m_sinkMutex);
    const Mode old = m_mode.load(std::memory_order_relaxed);
    if (old == mode)
        return;
    m_mode.store(mode, std::memory_order_release);
    if (showsPattern(old) && !showsPattern(mode)) {
        m_sink.releaseSoundPattern();
        m_shown.store(-1, std::memory_order_release);
    } else if (!showsPattern(old) && showsPattern(mode)) {
        // The sound drives the lamps from now on: dark until it says more.
        showLocked(0);
    }
}

void SoundToLight::setBandChannels(quint8 bass, quint8 middle, quint8 treble)
{
    m_bandChannels[SoundHop::Bass].store(bass, std::memory_order_relaxed);
    m_bandChannels[SoundHop::Middle].store(middle, std::memory_order_relaxed);
    m_bandChannels[SoundHop::Treble].store(treble, std::memory_order_relaxed);
}

void SoundToLight::setOnsetChannels(quint8 mask)
{
    m_onsetChannels.store(mask, std::memory_order_relaxed);
}

bool SoundToLight::start(int sampleRate, int channels)
{
    const bool ok = m_analyzer.start(sampleRate, channels);
    m_average.fill(0.f);
    m_bandLit.fill(false);
    m_averageFollow = ok ? float(1.0 - std::exp(-double(m_analyzer.hopDurationNs()) / (kAverageMs * 1e6))) : 0.f;
    m_flashUntilNs = 0;
    m_flashLit = false;
    for (int b = 0; b < SoundHop::BandCount; ++b) {
        m_levels[size_t(b)].store(0.f, std::memory_order_relaxed);
        m_thresholds[size_t(b)].store(kThresholdBase, std::memory_order_relaxed);
    }
    m_silent.store(true, std::memory_order_relaxed);
    m_bpm.store(0.f, std::memory_order_relaxed);
    return ok;
}

void SoundToLight::endOfStream()
{
    for (int b = 0; b < SoundHop::BandCount; ++b)
        m_levels[size_t(b)].store(0.f, std::memory_order_relaxed);
    m_silent.store(true, std::memory_order_relaxed);
    m_bpm.store(0.f, std::memory_order_relaxed);
}

void SoundToLight::feed(const float *interleaved, int frames, qint64 firstFrameSteadyNs)
{
    m_analyzer.feed(interleaved, frames, firstFrameSteadyNs, *this);
}

quint8 SoundToLight::modulatorPattern(const SoundHop &hop)
{
    quint8 pattern = 0;
    for (int b = 0; b < SoundHop::BandCount; ++b) {
        const float level = hop.levels[size_t(b)];
        float &average = m_average[size_t(b)];
        average += (level - average) * m_averageFollow;
        const float threshold = kThresholdBase + kThresholdFollow * average;
        bool &lit = m_bandLit[size_t(b)];
        lit = !hop.silent && level >= (lit ? threshold - kHysteresis : threshold);
        if (lit)
            pattern |= m_bandChannels[size_t(b)].load(std::memory_order_relaxed);
        m_levels[size_t(b)].store(level, std::memory_order_relaxed);
        m_thresholds[size_t(b)].store(threshold, std::memory_order_relaxed);
    }
    return pattern;
}

quint8 SoundToLight::flashPattern(const SoundHop &hop)
{
    // The hold counts from the hop the onset was found in, in the sound's
    // own time (silence after a click does not cut it short).
    if (hop.onset && hop.onsetStrength >= kStrongOnset) {
        m_flashUntilNs = hop.timeNs + qint64(kFlashHoldMs) * 1000000;
        m_flashLit = true;
    } else if (m_flashLit && hop.timeNs >= m_flashUntilNs) {
        m_flashLit = false;
    }
    return m_flashLit ? m_onsetChannels.load(std::memory_order_relaxed) : 0;
}

void SoundToLight::hopAnalysed(const SoundHop &hop)
{
    const quint8 modulator = modulatorPattern(hop);
    const quint8 flash = flashPattern(hop);
    m_silent.store(hop.silent, std::memory_order_relaxed);
    m_bpm.store(hop.bpm, std::memory_order_relaxed);
    if (hop.beat) {
        m_lastBeatNs.store(hop.beatNs, std::memory_order_release);
        m_beatCount.fetch_add(1, std::memory_order_acq_rel);
    }
    if (hop.onset) {
        m_lastOnsetNs.store(hop.onsetNs, std::memory_order_release);
        m_onsetCount.fetch_add(1, std::memory_order_acq_rel);
    }
    m_hopCount.fetch_add(1, std::memory_order_acq_rel);

    std::lock_guard lock(m_sinkMutex);
    switch (m_mode.load(std::memory_order_relaxed)) {
    case Mode::Off:
        break;
    case Mode::Beat:
        if (hop.beat)
            m_sink.stepAnimation();
        break;
    case Mode::Modulator:
        showLocked(modulator);
        break;
    case Mode::FlashOnOnset:
        showLocked(flash);
        break;
    }
}

void SoundToLight::showLocked(quint8 pattern)
{
    if (m_shown.load(std::memory_order_relaxed) == int(pattern))
        return;
    m_sink.showSoundPattern(pattern);
    m_shown.store(int(pattern), std::memory_order_release);
}

} // namespace jdl
