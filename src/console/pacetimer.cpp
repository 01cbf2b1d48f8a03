#include "console/pacetimer.h"

#include "core/steadyclock.h"

#include <QSocketNotifier>

#ifdef Q_OS_LINUX
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#endif

namespace jdl {

namespace {

// The wake is armed a little after the due time as this timer reckons it, so
// that the event loop never wakes just before the QTimer is due (it would
// then sleep another whole millisecond).
constexpr qint64 kWakeMarginNs = 20'000;

} // namespace

PaceTimer::PaceTimer(QObject *parent)
    : QObject(parent)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &PaceTimer::onTimeout);
#ifdef Q_OS_LINUX
    // Armed on CLOCK_MONOTONIC, the steady clock of the schedule.
    m_wakeFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_wakeFd >= 0) {
        m_wakeNotifier = new QSocketNotifier(m_wakeFd, QSocketNotifier::Read, this);
        connect(m_wakeNotifier, &QSocketNotifier::activated, this, [this] {
            // Only wakes the loop; the QTimer, now due, delivers the tick.
            std::uint64_t expirations = 0;
            while (::read(m_wakeFd, &expirations, sizeof expirations) < 0 && errno == EINTR) {
            }
        });
    }
#endif
}

PaceTimer::~PaceTimer()
{
#ifdef Q_OS_LINUX
    if (m_wakeFd >= 0) {
        delete m_wakeNotifier;
        ::close(m_wakeFd);
    }
#endif
}

void PaceTimer::setInterval(int ms)
{
    const bool wasActive = m_timer.isActive();
    m_intervalMs = ms;
    if (ms <= 0) {
        stop();
        return;
    }
    m_timer.setInterval(ms);
    if (wasActive)
        start();
}

void PaceTimer::start()
{
    if (m_intervalMs <= 0) {
        stop();
        return;
    }
    m_timer.start();
    // Read after the QTimer took its own start time, so this reckoning is
    // never ahead of it.
    m_dueNs = steadyClockNs() + qint64(m_intervalMs) * 1'000'000;
    armWake();
}

void PaceTimer::stop()
{
    m_timer.stop();
    m_dueNs = 0;
    disarmWake();
}

void PaceTimer::onTimeout()
{
    // Follow the QTimer's schedule: the next tick is one interval after the
    // one just due, or, when the tick came more than an interval late, one
    // interval from now.
    const qint64 now = steadyClockNs();
    m_lastTickNs = now;
    const qint64 interval = qint64(m_intervalMs) * 1'000'000;
    m_dueNs += interval;
    if (m_dueNs < now)
        m_dueNs = now + interval;
    armWake();
    emit timeout();
}

void PaceTimer::armWake()
{
#ifdef Q_OS_LINUX
    if (m_wakeFd < 0)
        return;
    const qint64 at = m_dueNs + kWakeMarginNs;
    itimerspec spec {};
    spec.it_value.tv_sec = time_t(at / 1'000'000'000);
    spec.it_value.tv_nsec = long(at % 1'000'000'000);
    // Setting a new time also clears an expiry not yet read.
    timerfd_settime(m_wakeFd, TFD_TIMER_ABSTIME, &spec, nullptr);
#endif
}

void PaceTimer::disarmWake()
{
#ifdef Q_OS_LINUX
    if (m_wakeFd < 0)
        return;
    itimerspec spec {};
    timerfd_settime(m_wakeFd, TFD_TIMER_ABSTIME, &spec, nullptr);
#endif
}

} // namespace jdl
