#include "console/taptempo.h"

#include <algorithm>
#include <cmath>

namespace jdl {

namespace {

constexpr double kNsPerMinute = 60e9;

} // namespace

bool TapTempo::tap(qint64 timeNs)
{
    if (!m_taps.empty()) {
        const qint64 interval = timeNs - m_taps.back();
        if (interval < kMinIntervalNs)
            return false;
        if (interval >= kNewCountPauseNs)
            m_taps.clear();
    }
    m_taps.push_back(timeNs);
    if (m_taps.size() > static_cast<size_t>(kMaxTaps))
        m_taps.erase(m_taps.begin());
    if (m_taps.size() < 2)
        return false;

    std::vector<qint64> intervals;
    intervals.reserve(m_taps.size() - 1);
    for (size_t i = 1; i < m_taps.size(); ++i)
        intervals.push_back(m_taps[i] - m_taps[i - 1]);
    std::sort(intervals.begin(), intervals.end());
    const size_t n = intervals.size();
    const double median = n % 2 == 1 ? double(intervals[n / 2])
                                     : (double(intervals[n / 2 - 1]) + double(intervals[n / 2])) / 2.0;
    m_bpm = kNsPerMinute / median;
    return true;
}

void TapTempo::reset()
{
    m_taps.clear();
    m_bpm = 0.0;
}

int TapTempo::playerPeriodMs(double bpm, StepsPerBeat steps)
{
    if (!(bpm > 0.0))
        return 0;
    const double ms = 60000.0 / (bpm * static_cast<int>(steps));
    return std::max(1, static_cast<int>(std::lround(ms)));
}

} // namespace jdl
