#pragma once

#include <QtGlobal>

#include <vector>

namespace jdl {

// A tempo tapped on a key or a button. Each tap is given its steady-clock
// time; two to eight taps set a tempo in beats per minute, from the median
// of the intervals between the last (at most eight) taps, so one stray tap
// among regular ones does not move it. A pause of two seconds or more
// starts a new count; the tempo found before stays until the new count has
// two taps. The animation player then steps once, twice or four times per
// beat.
class TapTempo
{
public:
    static constexpr int kMaxTaps = 8;
    static constexpr qint64 kNewCountPauseNs = 2'000'000'000;
    // Taps closer than this to the one before are a bounce of the same
    // press (a pad or a key chattering), not a beat: at most 600 BPM.
    static constexpr qint64 kMinIntervalNs = 100'000'000;

    // How many player steps one beat holds.
    enum class StepsPerBeat { One = 1, Two = 2, Four = 4 };

    // Records a tap at timeNs (steady clock, nanoseconds). Returns true when
    // the tap set a new tempo. A tap at or before the previous one, or a
    // bounce, is ignored.
    bool tap(qint64 timeNs);
    void reset();

    bool hasTempo() const { return m_bpm > 0.0; }
    double bpm() const { return m_bpm; }          // 0 before any tempo
    int tapsInCount() const { return static_cast<int>(m_taps.size()); }

    // The player's period for a tempo: one minute over bpm x steps, rounded
    // to the millisecond, at least 1 ms; 0 without a tempo.
    static int playerPeriodMs(double bpm, StepsPerBeat steps);
    int playerPeriodMs(StepsPerBeat steps) const { return playerPeriodMs(m_bpm, steps); }

private:
    std::vector<qint64> m_taps;   // the current count, oldest first, at most kMaxTaps
    double m_bpm = 0.0;
};

} // namespace jdl
