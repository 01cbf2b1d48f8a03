#include "device/devicewriter.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace jdl {

// What the writer thread uses: shared with it, so that a thread let go by a
// bounded stop never reaches into a DeviceWriter that is gone.
struct DeviceWriter::State
{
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
};

DeviceWriter::DeviceWriter(Sink sink, FailureHandler onFailure) : m_state(std::make_shared<State>())
{
    m_state->sink = std::move(sink);
    m_state->onFailure = std::move(onFailure);
    m_thread = std::thread([state = m_state] { run(state); });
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

void DeviceWriter::enqueueCoalescing(std::deque<QByteArray> &queue, const QByteArray &report)
{
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (sameKind(*it, report)) {
            queue.erase(it);
            break;   // the queue never holds two reports of one kind
        }
    }
    queue.push_back(report);
}

void DeviceWriter::post(const QByteArray &report)
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->stopping || m_state->failed)
            return;
        enqueueCoalescing(m_state->queue, report);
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
        if (timeoutMs >= 0 && m_thread.joinable())
            ended = m_state->settled.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                              [this] { return m_state->finished; });
    }
    if (!m_thread.joinable())
        return true;
    if (!ended) {
        // Stuck in the sink: let the thread end on its own when the write returns.
        m_thread.detach();
        return false;
    }
    m_thread.join();
    return true;
}

bool DeviceWriter::waitUntilWritten(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    const auto done = [this] {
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
    for (;;) {
        QByteArray report;
        {
            std::unique_lock<std::mutex> lock(state->mutex);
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
