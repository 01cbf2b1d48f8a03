#pragma once

#include <QtGlobal>

#include <chrono>

namespace jdl {

// The steady clock in nanoseconds: the time base shared by the lamp timers'
// stamps and the virtual board's log, so a report can be traced from its tick
// to the board. On Linux it is CLOCK_MONOTONIC, the clock Qt's timers use.
inline qint64 steadyClockNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace jdl
