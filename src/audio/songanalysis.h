#pragma once

#include "audio/soundanalyzer.h"

#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace jdl {

// The analysis of a whole song, for a show written to it: its waveform at
// several zoom levels, its beats, tempo and bars, its onsets and the energy
// of the sound-to-light's three bands over time. A plain value.
struct SongAnalysis
{
    // One zoom level of the waveform: the lowest and highest sample (mono
    // mix, -1..1) of each bin of samplesPerBin frames.
    struct PeakLevel {
        int samplesPerBin = 0;
        std::vector<float> min;
        std::vector<float> max;
    };
    struct Onset {
        double seconds = 0;
        float strength = 0;   // 0..1, against the song's strongest onset
    };

    int sampleRate = 0;
    int channels = 0;
    qint64 frames = 0;
    double durationSeconds = 0;

    // Level 0 has kFirstBinFrames frames a bin, each next one four times
    // as many, up to the level that holds the song in a few bins.
    std::vector<PeakLevel> peaks;

    // The beats, in seconds from the song's start, each on the attack of
    // its sound; the tempo (the median beat period's).
    std::vector<double> beats;
    double bpm = 0;
    // How strongly each beat is accented (its bass and attack), 0..1: what
    // the bars are told from.
    std::vector<float> beatAccents;
    // The bars: the index in beats of each downbeat, beatsPerBar apart.
    int beatsPerBar = 4;
    std::vector<int> downbeats;

    std::vector<Onset> onsets;

    // The amplitude (RMS, a full-scale sine of the band gives 0.707) of each
    // band of the live analysis (SoundHop::Band) at every bandHopFrames.
    int bandHopFrames = 0;
    std::array<std::vector<float>, SoundHop::BandCount> bandEnergies;

    static constexpr int kFirstBinFrames = 256;
    static constexpr int kLevelFactor = 4;
    static constexpr int kMaxSeconds = 30 * 60;

    // The bars again from the beats with the user's choices: beatsPerBar
    // (3 or 4) and the index of the first downbeat (-1: the accents tell,
    // the phase whose beats are the most accented).
    void setBars(int beatsPerBar, int firstDownbeat = -1);
};

// The downbeats of beats with those accents: every beatsPerBar-th beat from
// firstDownbeat, or from the phase whose beats have the most accent when
// firstDownbeat is -1. Empty for beatsPerBar outside 2..12.
std::vector<int> downbeatsFor(const std::vector<float> &accents, int beatsPerBar, int firstDownbeat);

// Analyses path to its end on the calling thread: false with a French
// message when the file cannot be read (missing, not sound, too long...),
// when aubio is missing, or when cancel turns true (message empty then).
// progress (0..100) is called as the file is read, at most every percent.
bool analyseSong(const QString &path, SongAnalysis *result, QString *error,
                 const std::atomic<bool> *cancel = nullptr,
                 const std::function<void(int)> &progress = {});

// Runs analyseSong() on a thread of its own, "jdl-analyse", never on the
// caller's. Signals come on the thread that owns the job, progress at most
// kProgressPerSecond times a second.
class SongAnalysisJob : public QObject
{
    Q_OBJECT
public:
    static constexpr int kProgressPerSecond = 4;
    static constexpr const char *kThreadName = "jdl-analyse";

    explicit SongAnalysisJob(QObject *parent = nullptr);
    ~SongAnalysisJob() override;   // cancels

    // Cancels what runs, then starts on path.
    void start(const QString &path);
    // Stops the analysis; returns once its thread has ended (within a few
    // milliseconds: the analysis looks at the request every block it reads).
    // No signal comes from it after.
    void cancel();
    bool isRunning() const { return m_thread.joinable() && !m_done->load(); }

signals:
    void progressChanged(int percent);
    void finished(const jdl::SongAnalysis &analysis);
    void failed(const QString &message);

private:
    std::thread m_thread;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    std::shared_ptr<std::atomic<bool>> m_done;
    quint64 m_generation = 0;
};

} // namespace jdl

Q_DECLARE_METATYPE(jdl::SongAnalysis)
