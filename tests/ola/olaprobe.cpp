/*
 * Listens to one OLA universe and sends frames into any, with the OLA client kept on a thread of
 * its own. Outgoing frames are queued for that thread, which passes them to olad; incoming ones
 * arrive on it and are stored with their time under m_mutex. A second thread repeats the streamed
 * frame through the same send path. m_loopMutex stays held while the client's thread is joined,
 * and that thread may need m_mutex, so m_loopMutex must not be requested with m_mutex held.
 */
#include "olaprobe.h"

#include "core/steadyclock.h"
#include "core/threadname.h"

#include <ola/Callback.h>
#include <ola/Clock.h>
#include <ola/DmxBuffer.h>
#include <ola/client/ClientArgs.h>
#include <ola/client/OlaClient.h>
#include <ola/client/Result.h>
#include <ola/io/SelectServer.h>
#include <ola/network/IPV4Address.h>
#include <ola/network/SocketAddress.h>
#include <ola/network/TCPSocket.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <pthread.h>

namespace jdl::testing {

namespace {
void nothing() {}
}

// The client and its select server, run on one thread.
class OlaProbe::Loop
{
public:
    Loop(OlaProbe &probe, quint16 port, int universe) : m_probe(probe), m_port(port), m_universe(universe) {}
    ~Loop() { stop(); }

    // Waits until run() settles. On a timeout m_state is still 0, which fails just as 2 does, but
    // the thread goes on until stop() joins it.
    bool start(int timeoutMs)
    {
        m_thread = std::thread([this] { run(); });
        std::unique_lock<std::mutex> lock(m_mutex);
        m_settled.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_state != 0; });
        return m_state == 1;
    }

    void stop()
    {
        if (!m_thread.joinable())
            return;
        // Set before the wake-up, so the woken loop sees it. The empty callback ends a RunOnce()
        // that could otherwise sit out its 100 ms.
        m_stopping = true;
        m_ss.Execute(ola::NewSingleCallback(&nothing));
        m_thread.join();
    }

    // True means queued, not delivered: flush() sends later, on the loop's thread. Refused until
    // the registration has succeeded.
    bool send(int universe, const QByteArray &channels)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_state != 1)
            return false;
        m_pending.push_back({universe, channels});
        lock.unlock();
        m_ss.Execute(ola::NewSingleCallback(this, &Loop::flush));
        return true;
    }

private:
    void run()
    {
        // Writing to a socket whose olad was killed raises SIGPIPE, which by default ends the
        // whole test process. Blocked on this thread, it leaves the write to fail with an error
        // instead.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        m_socket.reset(ola::network::TCPSocket::Connect(
            ola::network::IPV4SocketAddress(ola::network::IPV4Address::Loopback(), m_port)));
        if (m_socket) {
            m_ss.AddReadDescriptor(m_socket.get());
            m_client = std::make_unique<ola::client::OlaClient>(m_socket.get());
        }
        // Without a connection m_socket is null and no client was built, so Setup() is not
        // reached.
        if (!m_client || !m_client->Setup()) {
            settle(2);
            return;
        }
        m_client->SetDMXCallback(ola::NewCallback(this, &Loop::onDmx));
        m_client->RegisterUniverse(static_cast<unsigned>(m_universe), ola::client::REGISTER,
                                   ola::NewSingleCallback(this, &Loop::onRegistered));
        while (!m_stopping)
            m_ss.RunOnce(ola::TimeInterval(0, 100000));
        // The client holds a bare pointer to the socket and the select server watches it, so both
        // let go before the socket is destroyed.
        m_client->Stop();
        m_ss.RemoveReadDescriptor(m_socket.get());
        m_client.reset();
        m_socket.reset();
    }

    void settle(int state)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = state;
        m_settled.notify_all();
    }

    void onRegistered(const ola::client::Result &result) { settle(result.Success() ? 1 : 2); }

    void onDmx(const ola::client::DMXMetadata &metadata, const ola::DmxBuffer &data)
    {
        if (metadata.universe != static_cast<unsigned>(m_universe))
            return;
        const std::string bytes = data.Get();
        m_probe.received(QByteArray(bytes.data(), static_cast<int>(bytes.size())));
    }

    void flush()
    {
        // Takes the whole queue at once and sends without the lock. After two quick send() calls
        // the first flush may take both frames, and the second then finds nothing.
        std::vector<std::pair<int, QByteArray>> pending;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            pending.swap(m_pending);
        }
        for (const auto &[universe, channels] : pending) {
            ola::DmxBuffer buffer(reinterpret_cast<const uint8_t *>(channels.constData()),
                                  static_cast<unsigned>(channels.size()));
            m_client->SendDMX(static_cast<unsigned>(universe), buffer, ola::client::SendDMXArgs());
        }
    }

    OlaProbe &m_probe;
    quint16 m_port;
    int m_universe;
    ola::io::SelectServer m_ss;
    std::unique_ptr<ola::network::TCPSocket> m_socket;
    std::unique_ptr<ola::client::OlaClient> m_client;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex;
    std::condition_variable m_settled;
    int m_state = 0;   // 0 connecting, 1 registered, 2 failed
    std::vector<std::pair<int, QByteArray>> m_pending;
};

OlaProbe::OlaProbe(quint16 port, int listenUniverse) : m_port(port), m_universe(listenUniverse) {}

OlaProbe::~OlaProbe()
{
    // The stream's thread sends through m_loop, so it is joined before the loop goes.
    stopStream();
    disconnect();
}

void OlaProbe::stream(int universe, const QByteArray &channels, int periodMs)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_streamUniverse = universe;
        m_streamChannels = channels;
        // A period of 0 or less would make the thread send without a pause.
        m_streamPeriodMs = qMax(1, periodMs);
        m_streamStop = false;
        ++m_streamSeq;
    }
    m_streamWake.notify_all();
    // A running thread picks up the new values by itself; one is started only the first time or
    // after stopStream().
    if (m_streamThread.joinable())
        return;
    m_streamThread = std::thread([this] {
        nameCurrentThread("jdl-probe-feed");
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_streamStop) {
            const int universe = m_streamUniverse;
            const QByteArray channels = m_streamChannels;
            const int period = m_streamPeriodMs;
            const quint64 seq = m_streamSeq;
            // Released because send() takes m_loopMutex. connect() may hold that one while joining
            // the loop's thread, which may itself be waiting for m_mutex in received(): keeping
            // the lock here could deadlock all three.
            lock.unlock();
            send(universe, channels);
            lock.lock();
            // Comparing the number catches a stream() call made during the send, whose
            // notification nobody was waiting for: the wait then ends at once.
            m_streamWake.wait_for(lock, std::chrono::milliseconds(period),
                                  [&] { return m_streamStop || m_streamSeq != seq; });
        }
    });
}

void OlaProbe::stopStream()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_streamStop = true;
    }
    m_streamWake.notify_all();
    if (m_streamThread.joinable())
        m_streamThread.join();
}

bool OlaProbe::connect(int timeoutMs)
{
    std::lock_guard<std::mutex> lock(m_loopMutex);
    // The old loop is joined before the new one starts. Frames already received stay, since they
    // belong to the probe.
    m_loop.reset();
    m_loop = std::make_unique<Loop>(*this, m_port, m_universe);
    if (m_loop->start(timeoutMs))
        return true;
    m_loop.reset();
    return false;
}

bool OlaProbe::reconnect(int timeoutMs)
{
    return connect(timeoutMs);
}

void OlaProbe::disconnect()
{
    std::lock_guard<std::mutex> lock(m_loopMutex);
    m_loop.reset();
}

bool OlaProbe::send(int universe, const QByteArray &channels)
{
    std::lock_guard<std::mutex> lock(m_loopMutex);
    return m_loop && m_loop->send(universe, channels);
}

void OlaProbe::received(const QByteArray &channels)
{
    // Read before the lock, so that waiting for it does not delay the recorded arrival.
    const qint64 now = steadyClockNs();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.push_back(Frame{now, channels});
    }
    // Counted after the frame is stored, so a reader who sees the count finds the frame too.
    // takeFrames() does not lower it.
    m_count.fetch_add(1, std::memory_order_acq_rel);
}

std::vector<OlaProbe::Frame> OlaProbe::frames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

std::vector<OlaProbe::Frame> OlaProbe::takeFrames()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Frame> out;
    out.swap(m_frames);
    return out;
}

// Bit i stands for channel address + i. With address 10 and onLevel 200, channels 10 and 12 at 200
// and the rest at 0 give 1 | 4 = 5. Channels past the frame's end read as 0, hence unlit.
int OlaProbe::patternOf(const Frame &frame, int address, int onLevel)
{
    int pattern = 0;
    for (int i = 0; i < 8; ++i) {
        const quint8 value = frame.at(address + i);
        if (value == onLevel)
            pattern |= 1 << i;
        else if (value != 0)
            return -1;
    }
    return pattern;
}

} // namespace jdl::testing
