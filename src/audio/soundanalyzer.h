#pragma once

#include <QString>
#include <QtGlobal>

#include <array>
#include <memory>
#include <vector>

namespace jdl {

// What one hop of sound gave.
struct SoundHop
{
    enum Band { Bass, Middle, Treble, BandCount };

    qint64 timeNs = 0;     // steady-clock time of the hop's first frame
    // The energy of each band after the automatic gain, 0..1; all 0 when
    // the hop is silent.
    std::array<float, BandCount> levels{};
    // Each band's amplitude before the gain (the RMS of a sine of that
    // band at full scale is 0.707).
    std::array<float, BandCount> rawLevels{};
    float rms = 0;         // the amplitude (mono mix) over the bands' window
    bool silent = true;    // rms below the absolute floor
    bool beat = false;     // a beat was found in this hop
    qint64 beatNs = 0;     // its time (when beat)
    bool onset = false;    // an onset was found in this hop
    qint64 onsetNs = 0;    // its time (when onset)
    float onsetStrength = 0;   // 0..1, relative to the recent strongest onsets
    float bpm = 0;         // the tempo found so far, 0 until known
};

// The analysis of a sound stream, hop by hop, with aubio: beats and tempo,
// onsets with a strength, and the energy of three bands (bass up to 250 Hz,
// middle up to 4 kHz, treble above) with an automatic gain: each band's
// level is divided by a peak that follows it slowly down (at once up), so
// the levels span 0..1 at any volume; a hop below an absolute floor is
// silent and gives 0 everywhere, never amplified noise, and a band far
// below the loudest band stays near 0. aubio hears the sound through a
// gain of its own that brings its recent peak to one level, so beats and
// onsets too are the same at any volume.
//
// Beats: aubio's tracker, and between its beats, while there was sound
// within the last period and a quarter, the beats its tempo predicts (it
// skips one now and then on sparse sound); the tempo is the slope of the
// recent beats, finer than aubio's own, which keeps to whole hops.
//
// Silence is not a tempo: while no sound came within the beats' window
// there is neither beat nor tempo (bpm 0); after a silent spell of
// kTrackerRestNs the beat tracker and the onset detector hear no more of the
// silence, and start afresh when sound comes back, so that music after a
// pause locks on as fast as music from the start.
//
// One thread at a time (the capture thread): start() then feed() blocks of
// any length; each complete hop is analysed as soon as its last frame
// arrives and handed to the listener. Times: the caller gives the
// steady-clock time of each block's first frame, and the hop's, beat's and
// onset's times are counted from it at the stream's rate.
class SoundAnalyzer
{
public:
    class Listener
    {
    public:
        virtual ~Listener();
        virtual void hopAnalysed(const SoundHop &hop) = 0;
    };

    // The absolute floor: a hop whose window's amplitude (RMS) is below it
    // is silent.
    static constexpr float kSilenceFloorDb = -60.f;
    // Band edges.
    static constexpr float kBassBottomHz = 20.f;
    static constexpr float kBassTopHz = 250.f;
    static constexpr float kTrebleBottomHz = 4000.f;
    // A band's level is never divided by less than this fraction of the
    // loudest band's peak, nor than this floor.
    static constexpr float kCrossBandRatio = 0.05f;
    static constexpr float kReferenceFloorDb = -50.f;
    // How slowly a band's peak follows the sound down (time constant).
    static constexpr int kPeakReleaseMs = 3000;
    // Silent this long (longer than the slowest beat period tracked): a
    // silent spell, which the tracker does not hear.
    static constexpr qint64 kTrackerRestNs = 2'000'000'000;

    // The hop for a rate: 256 frames at 44.1 kHz and 48 kHz, scaled by
    // powers of two for other rates, never longer than 256 frames at
    // 44.1 kHz (5.8 ms). The bands are measured over four hops.
    static int hopSizeFor(int sampleRate);

    // The first FFT bin of each band, then the end, for a window of that
    // many frames at that rate (the song's analysis measures the same bands).
    static std::array<int, SoundHop::BandCount + 1> bandBinsFor(int window, int sampleRate);

    SoundAnalyzer();
    ~SoundAnalyzer();
    SoundAnalyzer(const SoundAnalyzer &) = delete;
    SoundAnalyzer &operator=(const SoundAnalyzer &) = delete;

    // Why no analysis can run here, in French (aubio's library missing or
    // incomplete: it is opened the first time an analysis starts, or this is
    // asked), empty when it can.
    static QString unavailableReason();
    // The name aubio's library is opened by (empty: "libaubio.so.5"); the
    // next use opens it anew. For tests that stand for a machine without it.
    static void setLibraryName(const QString &name);

    // A new stream: drops everything found before. False (and nothing is
    // analysed) for a rate below 8 kHz or above 192 kHz, no channel, or
    // without aubio.
    bool start(int sampleRate, int channels);
    bool isStarted() const { return m_sampleRate > 0; }
    // Interleaved float frames (-1..1), the time of the first one.
    void feed(const float *interleaved, int frames, qint64 firstFrameNs, Listener &listener);

    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }
    int hopSize() const { return m_hop; }
    qint64 hopDurationNs() const;
    float bpm() const { return m_bpm; }

private:
    struct Aubio;
    void analyseHop(Listener &listener);
    qint64 timeOfFrame(quint64 frame) const;

    std::unique_ptr<Aubio> m_aubio;
    int m_sampleRate = 0;
    int m_channels = 0;
    int m_hop = 0;
    int m_window = 0;
    std::vector<float> m_window_coefficients;
    std::vector<float> m_history;     // the last m_window mono frames
    int m_filled = 0;                 // frames of the hop being gathered
    quint64 m_framesDone = 0;         // frames of the stream analysed
    // Time base: the frame count and the time of the last block's first
    // frame, so each hop's time follows the caller's stamps.
    quint64 m_blockFrame = 0;
    qint64 m_blockNs = 0;
    std::array<int, SoundHop::BandCount + 1> m_bandBins{};   // first bin of each band, then the end
    std::array<float, SoundHop::BandCount> m_peaks{};
    float m_peakRelease = 1;
    float m_bandScale = 1;
    float m_onsetPeak = 0;
    float m_onsetRelease = 1;
    float m_inputPeak = 0;
    float m_bpm = 0;
    // Beats: aubio's, and between them the ones its tempo predicts, while
    // there is sound; the tempo is fitted over the recent beats.
    qint64 m_lastBeatNs = 0;      // 0: none yet
    qint64 m_lastSoundNs = 0;     // end of the last hop above the floor
    std::vector<qint64> m_beatTimes;   // the recent beats, oldest first
    float m_fitPeriodFrames = 0;  // aubio's period when m_beatTimes began
    bool m_inSilence = true;      // no sound within the beats' window
    bool m_trackerResting = true; // a silent spell: aubio hears nothing
    bool m_trackerFed = false;    // aubio's trackers heard something since made
    quint64 m_trackerStartFrame = 0;   // the stream frame aubio's count starts at
    bool takeBeat(SoundHop &hop, bool aubioBeat, qint64 aubioBeatNs, float aubioPeriodFrames);
    float fittedBpm() const;
};

} // namespace jdl
