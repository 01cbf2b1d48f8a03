#pragma once

#include "core/realtimescheduling.h"
#include "device/lampoutput.h"
#include "ola/olalink.h"

#include <QObject>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace jdl {

// The console's lamp pattern sent to a universe of olad, through OLA's
// streaming client: channel i of the board is DMX channel address + i, at
// the "on" level when lit, at 0 when not.
//
// sendPattern() comes from the lamp engine's thread and never waits on the
// network nor on a lock the output's thread holds: it keeps the newest
// pattern in an atomic (a pattern not yet sent is replaced by the next one);
// the output's own thread does the client's I/O. While patterns flow (one
// within kWatchMs) that thread looks for the next one every kWatchStepMs,
// so the engine makes no system call; after that it parks on an eventfd,
// which the next pattern writes. That thread also sends the current frame again every
// kRefreshMs while nothing changes (DMX receivers expect a steady stream,
// and a send is how a closed connection shows). When olad is not there, or
// goes away, the thread tries again every kOlaRetryMs and sends the current
// frame as soon as it is back; stateChanged tells each change.
//
// Idle until start(): nothing connects before.
class OlaOutput : public QObject, public LampOutput
{
    Q_OBJECT
public:
    struct Target {
        int universe = 1;
        int address = 1;      // 1..kDmxMaxAddress
        int onLevel = 255;    // 1..255
        quint16 port = kOlaDefaultPort;
    };
    static constexpr int kRefreshMs = 1000;
    static constexpr int kWatchMs = 500;
    static constexpr int kWatchStepMs = 1;
    // After the last frame at stop, the connection stays open this long
    // before it closes: olad drops a frame whose connection closes right
    // behind it, and the last frame is the lamps going out.
    static constexpr int kCloseLingerMs = 50;

    explicit OlaOutput(QObject *parent = nullptr);
    ~OlaOutput() override;   // stops

    // Starts sending to target (a running output stops first). The first
    // frame carries the last pattern handed over (0 before any).
    void start(const Target &target);
    // Ends the thread (after the send under way); the output is absent.
    void stop();
    bool isRunning() const { return m_running.load(std::memory_order_acquire); }
    Target target() const;
    OlaLinkState state() const { return m_state.load(std::memory_order_acquire); }
    // The output's thread runs real-time at priority from its next start
    // (0: the ordinary class), as the device writers do when the lamp
    // engine got real time: a thread woken by the engine at each pattern.
    void setRealtimePriority(int priority) { m_priority.store(priority, std::memory_order_release); }
    ThreadScheduling scheduling() const { return m_scheduling.load(std::memory_order_acquire); }
    // Frames olad took since start().
    quint64 framesSent() const { return m_framesSent.load(std::memory_order_acquire); }

    // LampOutput
    void sendPattern(quint8 pattern) override;
    bool isPresent() const override { return isRunning(); }
    QString name() const override;

    // The 512 channels of the universe for a pattern: the eight from the
    // target's address at the on level or 0, every other channel 0.
    static std::array<quint8, kDmxUniverseSize> frame(quint8 pattern, const Target &target);
    // Whether the target's numbers are within their ranges.
    static bool isValid(const Target &target);

signals:
    // From the output's thread.
    void stateChanged(jdl::OlaLinkState state);

private:
    void run(Target target);
    void setState(OlaLinkState state);
    void wake();
    // On the output's thread: until done() or untilNs; looks every
    // kWatchStepMs until watchUntilNs, then parks until woken by wake().
    void waitForWake(qint64 untilNs, const std::function<bool()> &done, qint64 watchUntilNs);

    std::thread m_thread;
    mutable std::mutex m_mutex;          // m_target only; never taken by the engine
    Target m_target;
    int m_wakeFd = -1;                   // eventfd
    std::atomic<int> m_pattern{0};       // the newest handed over
    std::atomic<bool> m_dirty{false};    // not sent yet
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_parked{false};   // the output's thread waits on the eventfd
    std::atomic<int> m_priority{0};
    std::atomic<ThreadScheduling> m_scheduling{ThreadScheduling::Normal};
    std::atomic<bool> m_running{false};
    std::atomic<OlaLinkState> m_state{OlaLinkState::Off};
    std::atomic<quint64> m_framesSent{0};
};

} // namespace jdl
