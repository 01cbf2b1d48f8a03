#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace jdl::testing {

// OLA's own client on the test's side of olad: it listens to one universe
// and keeps every frame it sees with the steady-clock time of its arrival,
// and it sends frames into universes. On a thread of its own; reconnect()
// after olad was restarted.
class OlaProbe
{
public:
    struct Frame {
        qint64 timeNs = 0;
        QByteArray channels;   // as olad sent it (up to 512 bytes)
        quint8 at(int channel) const   // 1-based; 0 past the end
        {
            return channel >= 1 && channel <= channels.size() ? static_cast<quint8>(channels.at(channel - 1)) : 0;
        }
    };

    OlaProbe(quint16 port, int listenUniverse);
    ~OlaProbe();

    // Connects and registers for the universe; false when olad does not
    // answer within timeoutMs.
    bool connect(int timeoutMs = 5000);
    bool reconnect(int timeoutMs = 5000);
    void disconnect();

    // Sends a frame into a universe (channels from 1).
    bool send(int universe, const QByteArray &channels);
    // A live source: sends channels into universe now and again every
    // periodMs, as a DMX console does while its look stands still, until
    // stream() is called again (the new frame replaces the old) or
    // stopStream(). Frames it could not send (olad away) are skipped.
    void stream(int universe, const QByteArray &channels, int periodMs = 200);
    void stopStream();

    std::vector<Frame> frames() const;
    std::vector<Frame> takeFrames();
    quint64 frameCount() const { return m_count.load(std::memory_order_acquire); }

    // The pattern channels address..address+7 make, a channel at onLevel
    // being lit; -1 when another value is there.
    static int patternOf(const Frame &frame, int address, int onLevel);

private:
    class Loop;
    void received(const QByteArray &channels);

    quint16 m_port;
    int m_universe;
    std::mutex m_loopMutex;   // m_loop: the stream's thread sends too
    std::unique_ptr<Loop> m_loop;
    mutable std::mutex m_mutex;
    std::vector<Frame> m_frames;
    std::atomic<quint64> m_count{0};
    // The stream: its own thread, woken by stream() and stopStream().
    std::thread m_streamThread;
    std::condition_variable m_streamWake;
    int m_streamUniverse = 0;       // under m_mutex
    QByteArray m_streamChannels;    // under m_mutex
    int m_streamPeriodMs = 0;       // under m_mutex
    quint64 m_streamSeq = 0;        // under m_mutex: each stream() call
    bool m_streamStop = false;      // under m_mutex
};

} // namespace jdl::testing
