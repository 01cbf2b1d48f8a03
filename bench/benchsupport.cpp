#include "benchsupport.h"

#include "core/steadyclock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace jdl::bench {

namespace {

// Nearest-rank percentile of a sorted series.
double percentileMs(const std::vector<qint64> &sorted, double p)
{
    if (sorted.empty())
        return 0;
    const auto n = sorted.size();
    auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(n)));
    rank = std::clamp<std::size_t>(rank, 1, n);
    return static_cast<double>(sorted[rank - 1]) / 1e6;
}

} // namespace

Stats statsOf(std::vector<qint64> durationsNs)
{
    Stats s;
    s.count = durationsNs.size();
    if (durationsNs.empty())
        return s;
    std::sort(durationsNs.begin(), durationsNs.end());
    double sum = 0;
    for (const qint64 d : durationsNs)
        sum += static_cast<double>(d);
    s.meanMs = sum / static_cast<double>(s.count) / 1e6;
    s.medianMs = percentileMs(durationsNs, 50);
    s.p01Ms = percentileMs(durationsNs, 1);
    s.p99Ms = percentileMs(durationsNs, 99);
    s.maxMs = static_cast<double>(durationsNs.back()) / 1e6;
    return s;
}

std::vector<qint64> intervalsOf(const std::vector<qint64> &stampsNs)
{
    std::vector<qint64> out;
    if (stampsNs.size() < 2)
        return out;
    out.reserve(stampsNs.size() - 1);
    for (std::size_t i = 1; i < stampsNs.size(); ++i)
        out.push_back(stampsNs[i] - stampsNs[i - 1]);
    return out;
}

double ratePerSecond(const std::vector<qint64> &stampsNs)
{
    if (stampsNs.size() < 2)
        return 0;
    const double span = static_cast<double>(stampsNs.back() - stampsNs.front()) / 1e9;
    return span > 0 ? static_cast<double>(stampsNs.size() - 1) / span : 0;
}

long residentKiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().simplified().split(' ');
    if (fields.size() < 2)
        return -1;
    return fields.at(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024);
}

long peakResidentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).simplified().split(' ').value(0).toLong();
    }
    return -1;
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto secs = [](const timeval &tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; };
    return secs(u.ru_utime) + secs(u.ru_stime);
}

void printRow(const QString &figure, const QString &value, const QString &target, Verdict v)
{
    const char *mark = v == Verdict::Pass ? "PASS" : v == Verdict::Fail ? "FAIL" : "INFO";
    std::printf("ROW|%s|%s|%s|%s\n", figure.toUtf8().constData(), value.toUtf8().constData(),
                target.toUtf8().constData(), mark);
    std::fflush(stdout);
}

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

int secondsArgument(int argc, char **argv, int fallback, int minimum)
{
    int seconds = fallback;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(minimum, std::atoi(argv[++i]));
    }
    return seconds;
}

bool FirstPaint::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && !m_seen) {
        m_seen = true;
        // The whole frame is painted and flushed within this turn of the
        // event loop; a zero timer runs right after it.
        QTimer::singleShot(0, this, [this] {
            std::printf("PAINTED %lld %ld\n", static_cast<long long>(steadyClockNs()), residentKiB());
            std::fflush(stdout);
            if (m_exitAfter)
                QCoreApplication::exit(0);
        });
    }
    return QObject::eventFilter(watched, event);
}

} // namespace jdl::bench
