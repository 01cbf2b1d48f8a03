#pragma once

#include <QObject>
#include <QTimer>

class QSocketNotifier;

namespace jdl {

// The timer that paces the lamps: a precise QTimer that keeps its schedule (a
// late tick does not push the next ones back), helped to wake on time.
//
// Qt's event loop rounds every wait up to a whole millisecond, so a precise
// timer alone fires anywhere in the millisecond after it is due and the
// interval between two ticks spreads over period +/- 1 ms. On Linux the
// timer keeps a timerfd armed at its next due time: the kernel wakes the
// event loop as soon as the tick is due and the QTimer fires then, within a
// few tens of microseconds. Elsewhere, or when no timerfd can be had, the
// QTimer runs on its own.
//
// An interval of 0 (or less) means no ticks: start() then leaves the timer
// stopped.
class PaceTimer : public QObject
{
    Q_OBJECT
public:
    explicit PaceTimer(QObject *parent = nullptr);
    ~PaceTimer() override;

    // Like QTimer::setInterval: an active timer restarts with the new
    // interval; an interval of 0 or less stops it.
    void setInterval(int ms);
    int interval() const { return m_intervalMs; }

    void start();
    void stop();
    bool isActive() const { return m_timer.isActive(); }

    // Steady-clock time in nanoseconds at which the next tick is due, as
    // this timer follows the QTimer's schedule; 0 when stopped.
    qint64 nextDueNs() const { return m_dueNs; }

    // Steady-clock time in nanoseconds at which the last tick was delivered,
    // read just before timeout() is emitted (0 before any).
    qint64 lastTickNs() const { return m_lastTickNs; }

    // Whether the kernel wakes the event loop at each due time.
    bool hasWakeAid() const { return m_wakeFd >= 0; }

signals:
    void timeout();

private:
    void onTimeout();
    void armWake();
    void disarmWake();

    QTimer m_timer;
    int m_intervalMs = 0;
    qint64 m_dueNs = 0;
    qint64 m_lastTickNs = 0;
    int m_wakeFd = -1;
    QSocketNotifier *m_wakeNotifier = nullptr;
};

} // namespace jdl
