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
    Sink sink;
    TrySink trySink;
    FailureHandler onFailure;
    std::mutex mutex;
    std::condition_variable wake;      // the thread: a report or the stop
    std::condition_variable settled;   // the owner: a write ended, or the thread did
    std::deque<QByteArray> queue;
    bool stopping = false;
    bool failed = false;
    bool writing = false;    // the thread is writing
    bool attempting = false; // a caller's attempt is in progress
    bool finished = false;
    qint64 threadId = 0;   // the writer thread's kernel id, once it runs
    bool threadKnown = false;
    quint64 replaced = 0;
    quint64 queuedBehind = 0;
    quint64 writtenAtOnce = 0;
    quint64 handedToThread = 0;
    ThreadScheduling scheduling = ThreadScheduling::Normal;
};

DeviceWriter::DeviceWriter(Sink sink, FailureHandler onFailure, const QString &threadName, TrySink trySink)
    : m_state(std::make_shared<State>())
{
    m_state->sink = std::move(sink);
    m_state->trySink = std::move(trySink);
    m_state->onFailure = std::move(onFailure);
    const QByteArray name = (threadName.isEmpty() ? QStringLiteral("jdl-writer") : threadName).toUtf8();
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
    const std::shared_ptr<State> state = m_state;   // the attempt runs outside the lock
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->stopping || state->failed)
            return;
        const bool idle = state->queue.empty() && !state->writing && !state->attempting;
        if (!(idle && state->trySink)) {
            queueLocked(*state, report);
            return;   // queueLocked woke the thread
        }
        state->attempting = true;
    }
    const Attempt attempt = state->trySink(report);
    bool tell = false;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->attempting = false;
        switch (attempt) {
        case Attempt::Written:
            ++state->writtenAtOnce;
            // Reports posted meanwhile by another thread wait for the thread.
            if (!state->queue.empty())
                state->wake.notify_one();
            break;
        case Attempt::WouldWait:
            ++state->handedToThread;
            if (state->stopping)
                break;
            if (std::any_of(state->queue.begin(), state->queue.end(),
                            [&report](const QByteArray &queued) { return sameKind(queued, report); })) {
                ++state->replaced;   // a newer one of its kind came meanwhile, and the device is behind
            } else {
                // Ahead of what other threads posted meanwhile: it came first.
                state->queue.push_front(report);
            }
            state->wake.notify_one();
            break;
        case Attempt::Failed:
            tell = !state->stopping && !state->failed;
            state->failed = true;
            state->queue.clear();
            state->wake.notify_one();   // the thread ends
            break;
        }
    }
    state->settled.notify_all();
    if (tell && state->onFailure)
        state->onFailure();
}

void DeviceWriter::queueLocked(State &state, const QByteArray &report)
{
    const bool busy = state.writing || state.attempting;
    const bool behind = !busy && std::any_of(state.queue.begin(), state.queue.end(),
                                             [&report](const QByteArray &queued) { return sameKind(queued, report); });
    if (enqueueCoalescing(state.queue, report, busy))
        ++state.replaced;
    else if (behind)
        ++state.queuedBehind;
    state.wake.notify_one();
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

quint64 DeviceWriter::writtenAtOnceCount() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->writtenAtOnce;
}

quint64 DeviceWriter::handedToThreadCount() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->handedToThread;
}

bool DeviceWriter::waitUntilWritten(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    const auto done = [this] {
        return m_state->failed || m_state->finished
            || (m_state->queue.empty() && !m_state->writing && !m_state->attempting);
    };
    if (!m_state->settled.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)), done))
        return false;
    return !m_state->failed && m_state->queue.empty() && !m_state->writing && !m_state->attempting;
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
            state->writing = false;
            state->settled.notify_all();
            // Never beside a caller's attempt: one write at a time.
            state->wake.wait(lock, [&state] {
                return state->stopping || state->failed || (!state->queue.empty() && !state->attempting);
            });
            if (state->stopping || state->failed) {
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
                state->failed = true;
                state->writing = false;
                state->queue.clear();
                tell = !state->stopping;   // once stopped, the owner may be gone
            }
            if (tell && state->onFailure)
                state->onFailure();
            std::lock_guard<std::mutex> lock(state->mutex);
            state->finished = true;
            state->settled.notify_all();
            return;
        }
    }
}

} // namespace jdl
