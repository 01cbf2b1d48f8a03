#pragma once

#include "audio/soundanalyzer.h"

#include <QtGlobal>

#include <array>
#include <atomic>
#include <mutex>

namespace jdl {

// Where the sound drives the lamps: implemented by the backend on the lamp
// engine. Called from the capture thread (and from the GUI thread when the
// mode changes), one call at a time; each call must return at once.
class SoundLampSink
{
public:
    virtual ~SoundLampSink();
    // Beat: one step of the running animation now.
    virtual void stepAnimation() = 0;
    // Modulator, flash on onset: the lamps show this pattern now, in place
    // of the show's.
    virtual void showSoundPattern(quint8 pattern) = 0;
    // The mode left the patterns: the lamps go back to the show.
    virtual void releaseSoundPattern() = 0;
};

// The sound-to-light modes over the analysis:
// - Beat: each beat steps the running animation once (the backend stops the
//   player's own period meanwhile).
// - Modulator: the three-way light organ: each band lights its channels
//   while its level is above a threshold that follows the gain and the
//   band's recent average, with a little hysteresis.
// - Flash on onset: a strong onset lights the chosen channels for
//   kFlashHoldMs of sound, then they go dark.
// In Modulator and Flash on onset the lamps show the sound's pattern (0 in
// silence) from the moment the mode is chosen, and a pattern is handed to
// the sink only when it changes; leaving them for Off or Beat gives the
// lamps back to the show. The analysis runs in every mode, so the levels,
// the beats and the tempo are published even with the mode off.
//
// Threads: start() and feed() on the capture thread; setMode() and the
// channel setters on any other (the GUI) while feed() runs; the published
// values from any thread.
class SoundToLight : private SoundAnalyzer::Listener
{
public:
    enum class Mode { Off, Beat, Modulator, FlashOnOnset };
    using Band = SoundHop::Band;

    static constexpr int kFlashHoldMs = 80;
    // An onset lights the flash when its strength reaches this.
    static constexpr float kStrongOnset = 0.3f;
    // Modulator threshold: kThresholdBase + kThresholdFollow times the
    // band's average level (over about kAverageMs); a lit band goes dark
    // below the threshold less kHysteresis.
    static constexpr float kThresholdBase = 0.3f;
    static constexpr float kThresholdFollow = 0.4f;
    static constexpr float kHysteresis = 0.1f;
    static constexpr int kAverageMs = 1000;

    static constexpr quint8 kDefaultBassChannels = 0x07;     // 1-3
    static constexpr quint8 kDefaultMiddleChannels = 0x38;   // 4-6
    static constexpr quint8 kDefaultTrebleChannels = 0xC0;   // 7-8
    static constexpr quint8 kDefaultOnsetChannels = 0xFF;

    explicit SoundToLight(SoundLampSink &sink);
    ~SoundToLight() override;
    SoundToLight(const SoundToLight &) = delete;
    SoundToLight &operator=(const SoundToLight &) = delete;

    // --- GUI thread (safe while feed() runs) ---------------------------------
    void setMode(Mode mode);
    Mode mode() const { return m_mode.load(std::memory_order_acquire); }
    void setBandChannels(quint8 bass, quint8 middle, quint8 treble);
    quint8 bandChannels(Band band) const { return m_bandChannels[band].load(std::memory_order_relaxed); }
    void setOnsetChannels(quint8 mask);
    quint8 onsetChannels() const { return m_onsetChannels.load(std::memory_order_relaxed); }

    // --- capture thread -------------------------------------------------------
    // A new stream: the analysis starts over. False when the format cannot
    // be analysed (see SoundAnalyzer::start).
    bool start(int sampleRate, int channels);
    void feed(const float *interleaved, int frames, qint64 firstFrameSteadyNs);
    const SoundAnalyzer &analyzer() const { return m_analyzer; }   // capture thread
    // The stream ended (its source went): the published levels and tempo
    // go back to silence. Any thread, while no feed() runs.
    void endOfStream();

    // --- published (any thread) -----------------------------------------------
    float bandLevel(Band band) const { return m_levels[band].load(std::memory_order_relaxed); }
    float bandThreshold(Band band) const { return m_thresholds[band].load(std::memory_order_relaxed); }
    bool isSilent() const { return m_silent.load(std::memory_order_relaxed); }
    quint64 beatCount() const { return m_beatCount.load(std::memory_order_acquire); }
    qint64 lastBeatNs() const { return m_lastBeatNs.load(std::memory_order_acquire); }   // 0 before any
    float bpm() const { return m_bpm.load(std::memory_order_relaxed); }   // 0 until known
    quint64 onsetCount() const { return m_onsetCount.load(std::memory_order_acquire); }
    qint64 lastOnsetNs() const { return m_lastOnsetNs.load(std::memory_order_acquire); }   // 0 before any
    int shownPattern() const { return m_shown.load(std::memory_order_acquire); }   // -1: the show's
    quint64 hopCount() const { return m_hopCount.load(std::memory_order_acquire); }

private:
    static bool showsPattern(Mode mode) { return mode == Mode::Modulator || mode == Mode::FlashOnOnset; }
    void hopAnalysed(const SoundHop &hop) override;
    quint8 modulatorPattern(const SoundHop &hop);
    quint8 flashPattern(const SoundHop &hop);
    void showLocked(quint8 pattern);

    SoundLampSink &m_sink;
    SoundAnalyzer m_analyzer;
    // Held around every call to the sink and every mode change, so a
    // pattern decided under the old mode never reaches the sink after the
    // new mode released the lamps.
    std::mutex m_sinkMutex;

    std::atomic<Mode> m_mode{Mode::Off};
    std::array<std::atomic<quint8>, SoundHop::BandCount> m_bandChannels{};
    std::atomic<quint8> m_onsetChannels{kDefaultOnsetChannels};

    // Capture thread.
    std::array<float, SoundHop::BandCount> m_average{};
    std::array<bool, SoundHop::BandCount> m_bandLit{};
    float m_averageFollow = 0;
    qint64 m_flashUntilNs = 0;   // audio time; 0: dark
    bool m_flashLit = false;

    // Published.
    std::array<std::atomic<float>, SoundHop::BandCount> m_levels{};
    std::array<std::atomic<float>, SoundHop::BandCount> m_thresholds{};
    std::atomic<bool> m_silent{true};
    std::atomic<quint64> m_beatCount{0};
    std::atomic<qint64> m_lastBeatNs{0};
    std::atomic<float> m_bpm{0};
    std::atomic<quint64> m_onsetCount{0};
    std::atomic<qint64> m_lastOnsetNs{0};
    std::atomic<int> m_shown{-1};   // under m_sinkMutex for writes
    std::atomic<quint64> m_hopCount{0};
};

} // namespace jdl
