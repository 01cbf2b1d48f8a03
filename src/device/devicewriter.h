#pragma once

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace jdl {

// Sends the output reports of one device from a thread of its own, so that a
// slow or stalled device never holds up the caller.
//
// When reports back up, a new report replaces the unsent report of the same
// kind (same report number and command: bytes 0 and 1), which leaves its
// place in the queue; the new one goes to the end. Reports of other kinds keep
// their order. The queue thus holds at most one report of each kind: the
// newest lamp pattern wins and no version or temperature request is lost.
//
// The sink does the actual write and returns false when it failed. After a
// failure the writer sends nothing more, drops what it still holds, and calls
// the failure handler once, from the writer thread.
class DeviceWriter
{
public:
    using Sink = std::function<bool(const QByteArray &report)>;
    using FailureHandler = std::function<void()>;

    explicit DeviceWriter(Sink sink, FailureHandler onFailure = {});
    // Stops the writer (see stop()).
    ~DeviceWriter();

    DeviceWriter(const DeviceWriter &) = delete;
    DeviceWriter &operator=(const DeviceWriter &) = delete;

    // Queues one report; never blocks on the device. Ignored once stopped or
    // failed.
    void post(const QByteArray &report);

    // Drops the unsent reports, lets the write in progress end and joins the
    // thread. Must not be called from the sink or the failure handler.
    void stop();

    // Reports waiting to be sent (the one being written not counted).
    int pendingCount() const;
    bool hasFailed() const;

    // The queueing rule on its own: adds report to queue, replacing an entry
    // of the same kind. Used by whoever holds reports before a writer exists.
    static void enqueueCoalescing(std::deque<QByteArray> &queue, const QByteArray &report);
    static bool sameKind(const QByteArray &a, const QByteArray &b);

private:
    void run();

    Sink m_sink;
    FailureHandler m_onFailure;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<QByteArray> m_queue;
    bool m_stopping = false;
    bool m_failed = false;
    std::thread m_thread;
};

} // namespace jdl
