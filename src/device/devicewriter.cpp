/*
 * Callers hand reports to a queue in a State shared with one writer thread, which takes them from
 * the front and passes them to the sink one at a time. One mutex guards the queue, the flags and
 * the counters; it is released during each write, so queueing a report doesn't wait for the
 * device. Two condition variables carry the signals: one wakes the thread for work or a stop, the
 * other tells waiting owners that a write or the thread has ended. A failed write or a stop ends
 * the thread for good, and nothing restarts it.
 */
#include "device/devicewriter.h"

#include "core/threadname.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace jdl {

// What the writer thread uses: shared with it, so that a thread let go by a
// bounded stop never reaches into a DeviceWriter that is gone.
struct DeviceWriter::State
{
    // The sink and the failure handler are set before the thread starts and not changed
    // afterwards, so the thread calls them without the mutex.
    Sink sink;
    FailureHandler onFailure;
    std::mutex mutex;
    std::condition_variable wake;      // the thread: a report or the stop
    std::condition_variable settled;   // the owner: a write ended, or the thread did
    std::deque<QByteArray> queue;
    bool stopping = false;
    bool failed = false;
    bool writing = false;
    bool finished = false;
    qint64 threadId = 0;   // the writer thread's kernel id, once it runs
    bool threadKnown = false;
    quint64 replaced = 0;
    quint64 queuedBehind = 0;
    ThreadScheduling scheduling = ThreadScheduling::Normal;
};

DeviceWriter::DeviceWriter(Sink sink, FailureHandler onFailure, const QString &threadName)
    : m_state(std::make_shared<State>())
{
    m_state->sink = std::move(sink);
    m_state->onFailure = std::move(onFailure);
    const QByteArray name = (threadName.isEmpty() ? QStringLiteral("jdl-writer") : threadName).toUtf8();
    // The thread captures the shared state and a copy of the name, not this: a detached thread can
    // then outlive the object. It starts last, once the callbacks are in place.
    m_thread = std::thread([state = m_state, name] {
        nameCurrentThread(name.constData());
        run(state);
    });
}

DeviceWriter::~DeviceWriter()
{
    stop();
}

bool DeviceWriter::sameKind(const QByteArray &a, const QByteArray &b)
{
    // Bytes missing from a short report count as "no byte", so only reports
    // of the same length prefix compare equal.
    const int n = 2;
    // For example, {2, 7, 1} and {2, 7, 9} are the same kind, {2} and {2, 7} are not, and two
    // empty reports are.
    for (int i = 0; i < n; ++i) {
        const bool hasA = i < a.size();
        const bool hasB = i < b.size();
        if (hasA != hasB)
            return false;
        if (hasA && a.at(i) != b.at(i))
            return false;
    }
    return true;
}

bool DeviceWriter::enqueueCoalescing(std::deque<QByteArray> &queue, const QByteArray &report, bool deviceBusy)
{
    // The limit is at least 1, so a replacement implies a match was found and erase() never
    // receives end(). With A1, B, A2 queued and the device idle, A3 gives A1, B, A3. With A1, B
    // queued and the device busy, A2 gives B, A2.
    const int limit = deviceBusy ? 1 : kMaxQueuedPerKind;
    int sameKindQueued = 0;
    auto newest = queue.end();
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (sameKind(*it, report)) {
            ++sameKindQueued;
            newest = it;
        }
    }
    const bool replace = sameKindQueued >= limit;
    if (replace)
        queue.erase(newest);
    queue.push_back(report);
    return replace;
}

void DeviceWriter::post(const QByteArray &report)
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->stopping || m_state->failed)
            return;
        const bool busy = m_state->writing;
        // Looked up before queueing, since afterwards the new report would match itself.
        const bool behind = !busy && std::any_of(m_state->queue.begin(), m_state->queue.end(),
                                                 [&report](const QByteArray &queued) { return sameKind(queued, report); });
        if (enqueueCoalescing(m_state->queue, report, busy))
            ++m_state->replaced;
        else if (behind)
            ++m_state->queuedBehind;
    }
    m_state->wake.notify_one();
}

bool DeviceWriter::stop(int timeoutMs)
{
    bool ended = true;
    {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        m_state->stopping = true;
        m_state->queue.clear();
        m_state->wake.notify_one();
        // Without a bound, ended stays true and the join below does the waiting. The wait releases
        // the mutex, which the thread needs to set finished.
        if (timeoutMs >= 0 && m_thread.joinable())
            ended = m_state->settled.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                              [this] { return m_state->finished; });
    }
    // The handle is moved out under the lock but joined outside it, so a long join doesn't hold up
    // setRealtimePriority().
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(m_threadMutex);
        thread = std::move(m_thread);
    }
    if (!thread.joinable())
        return true;
    if (!ended) {
        // Stuck in the sink: let the thread end on its own when the write returns.
        thread.detach();
        return false;
    }
    thread.join();
    return true;
}

ThreadScheduling DeviceWriter::setRealtimePriority(int priority, const RealtimeMeans &means)
{
    qint64 threadId = 0;
    {
        // The thread tells its kernel id first thing (the desktop's service
        // needs it).
        std::unique_lock<std::mutex> lock(m_state->mutex);
        m_state->settled.wait(lock, [this] { return m_state->threadKnown || m_state->finished; });
        threadId = m_state->threadId;
    }
    // Held during the request so that stop() can't take the thread away while its native handle is
    // in use. Where both mutexes are held, this one is taken first; keep that order to avoid a
    // deadlock.
    std::lock_guard<std::mutex> guard(m_threadMutex);
    if (!m_thread.joinable())
        return ThreadScheduling::Normal;
    const ThreadScheduling granted = requestThreadScheduling(m_thread.native_handle(), threadId, priority, means);
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->scheduling = granted;
    return granted;
}

ThreadScheduling DeviceWriter::scheduling() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->scheduling;
}

quint64 DeviceWriter::replacedCount() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->replaced;
}

quint64 DeviceWriter::queuedBehindCount() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->queuedBehind;
}

bool DeviceWriter::waitUntilWritten(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    const auto done = [this] {
        // A report being written has already left the queue, so an empty queue alone doesn't mean
        // it is out. Failure and the thread's end also stop the wait early, hence the second check
        // below.
        return m_state->failed || m_state->finished || (m_state->queue.empty() && !m_state->writing);
    };
    if (!m_state->settled.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)), done))
        return false;
    return !m_state->failed && m_state->queue.empty() && !m_state->writing;
}

int DeviceWriter::pendingCount() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return static_cast<int>(m_state->queue.size());
}

bool DeviceWriter::hasFailed() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->failed;
}

void DeviceWriter::run(const std::shared_ptr<State> &state)
{
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->threadId = currentThreadId();
        state->threadKnown = true;
    }
    state->settled.notify_all();
    for (;;) {
        QByteArray report;
        {
            std::unique_lock<std::mutex> lock(state->mutex);
            // If more reports wait, the mutex stays held until writing is true again, so post()
            // sees a device with a backlog as busy without a gap between writes.
            state->writing = false;
            state->settled.notify_all();
            state->wake.wait(lock, [&state] { return state->stopping || !state->queue.empty(); });
            if (state->stopping) {
                state->finished = true;
                state->settled.notify_all();
                return;
            }
            report = std::move(state->queue.front());
            state->queue.pop_front();
            state->writing = true;
        }
        if (!state->sink(report)) {
            bool tell = false;
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                // Set before the handler runs, so a report posted from then on is ignored. The
                // mutex is released first, so the handler may query the writer without
                // deadlocking.
                state->failed = true;
                state->writing = false;
                state->queue.clear();
                tell = !state->stopping;   // once stopped, the owner may be gone
            }
            if (tell && state->onFailure)
                state->onFailure();
            std::lock_guard<std::mutex> lock(state->mutex);
            // Set only after the handler returns, so a bounded stop() also waits for the handler,
            // within its limit.
            state->finished = true;
            state->settled.notify_all();
            return;
        }
    }
}

} // namespace jdl
