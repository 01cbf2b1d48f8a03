#pragma once

#include <QObject>

// Small measuring kit shared by the output benchmarks: clocks, interval
// statistics, process figures and the one-line result format that
// scripts/bench gathers into its table.

#include "core/steadyclock.h"   // steadyClockNs(), the clock of every time stamp

#include <QString>
#include <QtGlobal>

#include <vector>

namespace jdl::bench {

// Statistics of a series of durations in nanoseconds.
struct Stats
{
    std::size_t count = 0;
    double meanMs = 0;
    double medianMs = 0;
    double p01Ms = 0;
    double p99Ms = 0;
    double maxMs = 0;
};
Stats statsOf(std::vector<qint64> durationsNs);
// Differences between successive time stamps.
std::vector<qint64> intervalsOf(const std::vector<qint64> &stampsNs);
// Events per second over a series of time stamps: (n - 1) / (last - first).
double ratePerSecond(const std::vector<qint64> &stampsNs);

// Resident set size of this process, KiB (/proc/self/statm).
long residentKiB();
// Peak resident set size, KiB (VmHWM of /proc/self/status).
long peakResidentKiB();
// User plus system CPU time of the whole process, seconds (getrusage).
double cpuSeconds();

// One line of the results table: "ROW|figure|value|target|verdict".
// verdict is PASS, FAIL or INFO (a figure without a target).
enum class Verdict { Pass, Fail, Info };
void printRow(const QString &figure, const QString &value, const QString &target, Verdict verdict);
inline Verdict verdict(bool ok) { return ok ? Verdict::Pass : Verdict::Fail; }
QString fixed(double value, int decimals);
// The measurement window asked on the command line (--seconds N), at least
// minimum; fallback when not asked.
int secondsArgument(int argc, char **argv, int fallback, int minimum = 1);

// Says once on standard output, "PAINTED <steady ns> <resident KiB>", when
// the first paint of the window it watches (installEventFilter) has
// finished; then ends the event loop when asked to.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(bool exitAfter) : m_exitAfter(exitAfter) {}
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_exitAfter;
    bool m_seen = false;
};

} // namespace jdl::bench
