#pragma once

#include "ola/olalink.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace jdl {

// Eight channels of a universe of olad, read as a lamp pattern: channel
// address + i at 128 or more lights lamp i. Through OLA's client, on a
// thread of its own: it registers for the universe (Connected once olad
// took the registration), fetches what the universe holds now, then hands
// over each pattern that differs from the last one (and the first after
// each connection). When olad is not there,
// or goes away, it tries again every kOlaRetryMs; stateChanged tells each
// change.
//
// Idle until start(): nothing connects before.
class OlaInput : public QObject
{
    Q_OBJECT
public:
    struct Source {
        int universe = 1;
        int address = 1;   // 1..kDmxMaxAddress
        quint16 port = kOlaDefaultPort;
    };
    // Called on the input's thread; must not block.
    using PatternHandler = std::function<void(quint8 pattern)>;
    static constexpr quint8 kLitThreshold = 128;

    explicit OlaInput(QObject *parent = nullptr);
    ~OlaInput() override;   // stops

    // Starts following source (a running input stops first).
    void start(const Source &source, PatternHandler onPattern);
    // Ends the thread; once it returns the handler is never called again.
    void stop();
    bool isRunning() const { return m_running.load(std::memory_order_acquire); }
    Source source() const;
    OlaLinkState state() const { return m_state.load(std::memory_order_acquire); }
    int lastPattern() const { return m_lastPattern.load(std::memory_order_acquire); }   // -1 before any
    // Frames of the universe received since start().
    quint64 framesReceived() const { return m_framesReceived.load(std::memory_order_acquire); }

    // The pattern eight channels from address give; channels past the end of
    // the data count as 0.
    static quint8 patternFromChannels(const quint8 *data, int size, int address);
    static bool isValid(const Source &source);

signals:
    // From the input's thread.
    void stateChanged(jdl::OlaLinkState state);

private:
    class Session;
    friend class Session;
    void run(Source source, PatternHandler onPattern);
    void setState(OlaLinkState state);
    void takeFrame(const quint8 *data, int size, const Source &source, const PatternHandler &onPattern);

    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_retryWake;   // the wait between two attempts
    Source m_source;                 // under m_mutex
    void *m_wakeTarget = nullptr;    // under m_mutex: the running loop's select server
    bool m_handNext = false;         // the input's thread: the next pattern goes whatever it is
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_running{false};
    std::atomic<OlaLinkState> m_state{OlaLinkState::Off};
    std::atomic<int> m_lastPattern{-1};
    std::atomic<quint64> m_framesReceived{0};
};

} // namespace jdl
