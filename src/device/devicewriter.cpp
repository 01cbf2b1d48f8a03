#include "device/devicewriter.h"

#include <utility>

namespace jdl {

DeviceWriter::DeviceWriter(Sink sink, FailureHandler onFailure)
    : m_sink(std::move(sink)), m_onFailure(std::move(onFailure))
{
    m_thread = std::thread([this] { run(); });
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
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping || m_failed)
            return;
        enqueueCoalescing(m_queue, report);
    }
    m_wake.notify_one();
}

void DeviceWriter::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

int DeviceWriter::pendingCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_queue.size());
}

bool DeviceWriter::hasFailed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failed;
}

void DeviceWriter::run()
{
    for (;;) {
        QByteArray report;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            report = std::move(m_queue.front());
            m_queue.pop_front();
        }
        if (!m_sink(report)) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_failed = true;
                m_queue.clear();
            }
            if (m_onFailure)
                m_onFailure();
            return;
        }
    }
}

} // namespace jdl
