#include "show/showgrid.h"

#include <algorithm>
#include <cmath>

namespace jdl {

double ShowGrid::interval(int first) const
{
    if (beats.size() < 2)
        return kDefaultBeatSeconds;
    first = std::clamp(first, 0, int(beats.size()) - 2);
    return beats[first + 1] - beats[first];
}

double ShowGrid::timeAtBeat(double beat) const
{
    const int n = int(beats.size());
    if (n == 0)
        return beat * kDefaultBeatSeconds;
    if (beat <= 0 || n == 1)
        return beats[0] + beat * interval(0);
    if (beat >= n - 1)
        return beats[n - 1] + (beat - (n - 1)) * interval(n - 2);
    const int i = int(std::floor(beat));
    return beats[i] + (beat - i) * (beats[i + 1] - beats[i]);
}

double ShowGrid::beatAt(double seconds) const
{
    const int n = int(beats.size());
    if (n == 0)
        return seconds / kDefaultBeatSeconds;
    if (n == 1 || seconds <= beats[0])
        return (seconds - beats[0]) / interval(0);
    if (seconds >= beats[n - 1])
        return (n - 1) + (seconds - beats[n - 1]) / interval(n - 2);
    // The last beat at or before seconds.
    const int i = int(std::upper_bound(beats.cbegin(), beats.cend(), seconds) - beats.cbegin()) - 1;
    const double span = beats[i + 1] - beats[i];
    return i + (span > 0 ? (seconds - beats[i]) / span : 0.0);
}

double ShowGrid::beatOfBarPosition(int bar, double beatInBar) const
{
    return firstDownbeat + double(bar - 1) * beatsPerBar + (beatInBar - 1);
}

void ShowGrid::barPosition(double beat, int *bar, double *beatInBar) const
{
    const double fromDownbeat = beat - firstDownbeat;
    const int b = int(std::floor(fromDownbeat / beatsPerBar + 1e-9));
    *bar = b + 1;
    *beatInBar = std::max(0.0, fromDownbeat - double(b) * beatsPerBar) + 1;
}

void ShowGrid::shift(double seconds)
{
    for (double &t : beats)
        t += seconds;
}

void ShowGrid::stretch(double factor, double anchor)
{
    if (!(factor > 0) || !std::isfinite(factor))
        return;
    for (double &t : beats)
        t = anchor + (t - anchor) * factor;
}

bool ShowGrid::moveBeat(int index, double seconds)
{
    if (index < 0 || index >= beats.size() || !std::isfinite(seconds) || seconds < 0)
        return false;
    if ((index > 0 && seconds <= beats[index - 1]) || (index + 1 < beats.size() && seconds >= beats[index + 1]))
        return false;
    beats[index] = seconds;
    moved.resize(beats.size());
    moved[index] = true;
    return true;
}

double ShowGrid::snapBeat(double seconds, ShowSnap mode, const QVector<double> &onsets) const
{
    double unit = 0;
    switch (mode) {
    case ShowSnap::None:
        return beatAt(seconds);
    case ShowSnap::Onset:
        return beatAt(snap(seconds, mode, onsets));
    case ShowSnap::Bar: unit = beatsPerBar; break;
    case ShowSnap::Beat: unit = 1; break;
    case ShowSnap::HalfBeat: unit = 0.5; break;
    case ShowSnap::QuarterBeat: unit = 0.25; break;
    }
    const double beat = beatAt(seconds);
    return firstDownbeat + std::round((beat - firstDownbeat) / unit) * unit;
}

double ShowGrid::snap(double seconds, ShowSnap mode, const QVector<double> &onsets) const
{
    if (mode == ShowSnap::None)
        return seconds;
    if (mode != ShowSnap::Onset)
        return timeAtBeat(snapBeat(seconds, mode, onsets));
    if (onsets.isEmpty())
        return seconds;
    const auto after = std::lower_bound(onsets.cbegin(), onsets.cend(), seconds);
    if (after == onsets.cbegin())
        return *after;
    if (after == onsets.cend())
        return onsets.last();
    return (*after - seconds) < (seconds - *(after - 1)) ? *after : *(after - 1);
}

} // namespace jdl
