#pragma once

#include <QString>

#include "core/realtimescheduling.h"

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace jdl {

// Sends the output reports of one device from a thread of its own, so that a
// slow or stalled device never holds up the caller.
//
// When reports back up behind a write in progress (a slow or stalled
// device), a new report replaces the unsent report of the same kind (same
// report number and command: bytes 0 and 1), which leaves its place in the
// queue; the new one goes to the end. Reports of other kinds keep their
// order: the newest lamp pattern wins and no version or temperature request
// is lost. With no write in progress the device is keeping up and only the
// writer thread is late to take the queue (it has been woken but not yet
// run): a new report then goes behind the unsent one of its kind, so a
// healthy device loses nothing, up to kMaxQueuedPerKind of a kind, beyond
// which the newest of its kind is replaced. The queue thus holds at most
// kMaxQueuedPerKind reports of each kind.
//
// The sink does the actual write and returns false when it failed. After a
// failure the writer sends nothing more, drops what it still holds, and calls
// the failure handler once, from the writer thread (or from the caller's,
// when it was the attempt that failed).
//
// The writer thread runs in the ordinary class until setRealtimePriority()
// asks otherwise: the last hop of the lamps' reports gets real-time
// scheduling just under the lamp engine's when the engine got it.
//
// Written on the caller's thread. A device that can tell whether it takes a
// report without waiting gives a second sink, the attempt: post() makes it
// itself, on the caller's thread, when nothing is queued or being written,
// and only when the attempt says the device would make it wait does the
// report go to the writer thread (woken then), which writes it with the
// blocking sink. A healthy device thus costs the caller one call and no
// thread's wake-up; a slow or stalled one holds up only the writer thread,
// as before. Reports keep their order: while the thread holds any, or an
// attempt is in progress on another thread, a report is queued behind them.
// An attempt that fails counts as a failed write (below), reported from the
// caller's thread then.
//
// Stopping can be bounded: a write stuck in the sink (a stalled device) must
// not keep its caller, nor the program's exit, waiting. A writer that does
// not end within the bound is let go: its thread keeps only state of its own
// (shared with it, never the DeviceWriter object), ends when the stuck write
// returns, and touches nothing else; the owner must then leave whatever the
// sink uses (the device) alive, since the write is still inside it.
class DeviceWriter
{
public:
    using Sink = std::function<bool(const QByteArray &report)>;
    using FailureHandler = std::function<void()>;
    // What the device made of a report it was offered without waiting.
    enum class Attempt { Written, WouldWait, Failed };
    // Must never wait for the device.
    using TrySink = std::function<Attempt(const QByteArray &report)>;

    static constexpr int kMaxQueuedPerKind = 2;

    // threadName names the writer's thread ("jdl-writer-<serial>").
    explicit DeviceWriter(Sink sink, FailureHandler onFailure = {}, const QString &threadName = QString(),
                          TrySink trySink = {});
    // Stops the writer (see stop()).
    ~DeviceWriter();

    DeviceWriter(const DeviceWriter &) = delete;
    DeviceWriter &operator=(const DeviceWriter &) = delete;

    // Hands one report on: written at once by the attempt when the device
    // takes it without waiting (see above), else queued for the writer
    // thread; never blocks on the device. Ignored once stopped or failed.
    void post(const QByteArray &report);

    // Drops the unsent reports, lets the write in progress end and joins the
    // thread. With timeoutMs >= 0, waits at most that long: returns false
    // when the write in progress has not ended by then (the thread is let go,
    // see above), true when the thread has ended. Must not be called from
    // the sink or the failure handler.
    bool stop(int timeoutMs = -1);

    // Waits at most timeoutMs for every report posted so far to be written.
    // True when nothing is left to write and no write is in progress; false
    // on time-out, after a failure, or once stopped with reports unsent.
    bool waitUntilWritten(int timeoutMs);

    // Reports waiting to be sent (the one being written not counted).
    int pendingCount() const;
    bool hasFailed() const;
    // Reports a newer one of their kind replaced before they were written.
    quint64 replacedCount() const;
    // Reports that went behind an unsent one of their kind because the
    // writer thread was late to take it, not the device.
    quint64 queuedBehindCount() const;
    // Reports written on the caller's thread, and those the attempt handed
    // to the writer thread because the device would have made it wait.
    quint64 writtenAtOnceCount() const;
    quint64 handedToThreadCount() const;

    // Scheduling of the writer thread (see requestThreadScheduling): real-time
    // at priority when allowed, the ordinary class with 0. Returns what the
    // thread runs under; Normal once stopped. Any thread but the writer's.
    ThreadScheduling setRealtimePriority(int priority, const RealtimeMeans &means = RealtimeMeans());
    ThreadScheduling scheduling() const;

    // The queueing rule on its own: adds report to queue; with deviceBusy
    // (a write in progress, or none possible yet) it replaces the unsent
    // report of its kind, else it goes behind it while fewer than
    // kMaxQueuedPerKind of its kind wait, else it replaces the newest of
    // them. True when it replaced one. Also used by whoever holds reports
    // before a writer exists.
    static bool enqueueCoalescing(std::deque<QByteArray> &queue, const QByteArray &report,
                                  bool deviceBusy = true);
    static bool sameKind(const QByteArray &a, const QByteArray &b);

private:
    struct State;
    static void run(const std::shared_ptr<State> &state);
    // Queues for the writer thread and wakes it. Under the state's lock.
    static void queueLocked(State &state, const QByteArray &report);

    std::shared_ptr<State> m_state;
    // Guards m_thread between stop() and setRealtimePriority(), which may
    // come from different threads.
    mutable std::mutex m_threadMutex;
    std::thread m_thread;
};

} // namespace jdl
