#pragma once

#include <QVector>

namespace jdl {

// How a time chosen by hand is pulled onto the song: to the nearest bar,
// beat, half or quarter beat of the grid, to the nearest onset, or not at all.
enum class ShowSnap { None, Bar, Beat, HalfBeat, QuarterBeat, Onset };

// The song's musical grid: the time of every beat (seconds from the song's
// start, increasing), which beats were moved by hand, and the bars: a bar of
// beatsPerBar beats (3 or 4) starts on beat firstDownbeat and every
// beatsPerBar beats before and after it.
//
// A musical position is a beat number: beat 0 is the first beat, 2.5 lies
// halfway between beats 2 and 3. Positions between beats are read in a
// straight line between them; before the first beat and after the last the
// nearest interval goes on. A grid of one beat or none counts 120 beats a
// minute (from its beat, or from the song's start).
struct ShowGrid
{
    static constexpr double kDefaultBeatSeconds = 0.5;

    QVector<double> beats;
    QVector<bool> moved;       // as many as beats: set for a mark placed by hand
    int beatsPerBar = 4;
    int firstDownbeat = 0;

    bool operator==(const ShowGrid &o) const
    {
        return beats == o.beats && moved == o.moved && beatsPerBar == o.beatsPerBar
            && firstDownbeat == o.firstDownbeat;
    }
    bool operator!=(const ShowGrid &o) const { return !(*this == o); }

    // Song position of a beat number, and the beat number at a song
    // position (binary search over the beats, no allocation).
    double timeAtBeat(double beat) const;
    double beatAt(double seconds) const;

    // Bar and beat, both from 1, as musicians count them: bar 1 beat 1 is
    // beat firstDownbeat; beats before it fall in bar 0 and below.
    double beatOfBarPosition(int bar, double beatInBar) const;
    void barPosition(double beat, int *bar, double *beatInBar) const;

    // The whole grid moves by seconds, or stretches by factor (> 0) around
    // the song position anchor. Marks moved by hand stay marked.
    void shift(double seconds);
    void stretch(double factor, double anchor);
    // One mark placed by hand; refused (false) when it would not stay
    // between its neighbours.
    bool moveBeat(int index, double seconds);

    // The position nearest seconds as the snap mode says; onsets are sorted
    // song positions. snapBeat gives it as a beat number.
    double snap(double seconds, ShowSnap mode, const QVector<double> &onsets) const;
    double snapBeat(double seconds, ShowSnap mode, const QVector<double> &onsets) const;

private:
    double interval(int first) const;   // seconds from beat first to first + 1
};

} // namespace jdl
