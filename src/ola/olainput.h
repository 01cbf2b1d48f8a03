#pragma once

#include "ola/olalink.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace jdl {

class OlaReceiver;

// Eight channels of a universe of olad, read as a lamp pattern: channel
// address + i at 128 or more lights lamp i. Through OLA's client, on a
// thread of its own: it registers for the universe (Connected once olad
// took the registration), then hands over each pattern that differs from
// the last one (and the first after each connection or loss). When olad is
// not there, or goes away, it tries again every kOlaRetryMs; stateChanged
// tells each change.
//
// Reception. Only frames a source sends count: olad passes each frame a
// source sends to the universe's listeners, changed or not, and a live
// source sends one at least every second or so (an E1.31 source keeps the
// universe alive about once a second, olad's own clients as often as they
// send; this console's output sends its frame again every second). The
// input is Waiting until the first frame, Receiving while frames come, and
// Lost once no frame came for kLossMs (the time after which olad itself
// drops an idle source from its merge, and E1.31's data-loss time), whether
// the source fell silent or olad went away; onLost is called then, on the
// input's thread, in order with the patterns. The next frame makes it
// Receiving again, and its pattern is handed over whatever it is.
//
// What olad holds. At each connection (the start, and each return of olad)
// the input also fetches the values olad holds for the universe: when it
// holds some and no frame came first, their pattern is handed over and the
// input is Receiving at once, so a desk that stopped sending before the
// console started still drives the board. Those values stand while olad
// holds them: no loss is counted from them (no source is sending, so none
// can fall silent), until either a frame comes (from then on the loss rule
// above) or olad goes away (then lost kLossMs after it went, unless olad is
// back with values by then). isHeld() says the pattern stands on values
// fetched and not refreshed since.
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
    using LossHandler = std::function<void()>;
    enum class Reception { Waiting, Receiving, Lost };
    Q_ENUM(Reception)
    static constexpr quint8 kLitThreshold = 128;
    // No frame for this long: the source is lost.
    static constexpr int kLossMs = 2500;

    explicit OlaInput(QObject *parent = nullptr);
    ~OlaInput() override;   // stops

    // Starts following source (a running input stops first), Waiting.
    void start(const Source &source, PatternHandler onPattern, LossHandler onLost = {});
    // Ends the thread; once it returns the handler is never called again.
    void stop();
    bool isRunning() const { return m_running.load(std::memory_order_acquire); }
    Source source() const;
    OlaLinkState state() const { return m_state.load(std::memory_order_acquire); }
    Reception reception() const { return m_reception.load(std::memory_order_acquire); }
    int lastPattern() const { return m_lastPattern.load(std::memory_order_acquire); }   // -1 before any
    // Frames of the universe received since start().
    quint64 framesReceived() const { return m_framesReceived.load(std::memory_order_acquire); }
    // Receiving on values olad held at the connection, no frame since.
    bool isHeld() const { return m_held.load(std::memory_order_acquire); }
    // Steady-clock time the last pattern was handed over (0 before any).
    qint64 lastHandedNs() const { return m_lastHandedNs.load(std::memory_order_acquire); }

    // The pattern eight channels from address give; channels past the end of
    // the data count as 0.
    static quint8 patternFromChannels(const quint8 *data, int size, int address);
    static bool isValid(const Source &source);

signals:
    // From the input's thread.
    void stateChanged(jdl::OlaLinkState state);
    // From the input's thread.
    void receptionChanged(jdl::OlaInput::Reception reception);

private:
    void run(Source source, PatternHandler onPattern, LossHandler onLost);
    void setState(OlaLinkState state);
    void setReception(Reception reception);
    void takeFrame(const quint8 *data, int size, const Source &source, const PatternHandler &onPattern);
    // The values olad holds, fetched at a connection.
    void takeHeld(const quint8 *data, int size, const Source &source, const PatternHandler &onPattern);
    void handOver(quint8 pattern, const PatternHandler &onPattern);
    // On the input's thread: Lost (and onLost called) once kLossMs passed
    // since the last frame; returns when the next check is due (0: none).
    qint64 checkLoss(const LossHandler &onLost);

    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_retryWake;   // the wait between two attempts
    Source m_source;                 // under m_mutex
    OlaReceiver *m_wakeTarget = nullptr;   // under m_mutex: the running session
    bool m_handNext = false;         // the input's thread: the next pattern goes whatever it is
    qint64 m_lastFrameNs = 0;        // the input's thread: steady-clock time of the last frame
    bool m_frameThisSession = false; // the input's thread: a frame came on this connection
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_running{false};
    std::atomic<OlaLinkState> m_state{OlaLinkState::Off};
    std::atomic<Reception> m_reception{Reception::Waiting};
    std::atomic<int> m_lastPattern{-1};
    std::atomic<quint64> m_framesReceived{0};
    std::atomic<bool> m_held{false};
    std::atomic<qint64> m_lastHandedNs{0};
};

} // namespace jdl
