#include "ola/olainput.h"

#include "ola/olaclient.h"

#include "core/steadyclock.h"
#include "core/threadname.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace jdl {

OlaInput::OlaInput(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<OlaLinkState>();
    qRegisterMetaType<OlaInput::Reception>();
}

OlaInput::~OlaInput()
{
    stop();
}

bool OlaInput::isValid(const Source &source)
{
    return source.universe >= 0 && source.universe <= kDmxMaxUniverse
        && source.address >= 1 && source.address <= kDmxMaxAddress && source.port > 0;
}

quint8 OlaInput::patternFromChannels(const quint8 *data, int size, int address)
{
    quint8 pattern = 0;
    for (int i = 0; i < kDmxChannelCount; ++i) {
        const int index = address - 1 + i;
        if (index >= 0 && index < size && data[index] >= kLitThreshold)
            pattern = static_cast<quint8>(pattern | (1u << i));
    }
    return pattern;
}

void OlaInput::start(const Source &source, PatternHandler onPattern, LossHandler onLost)
{
    stop();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_source = source;
    }
    m_stopping.store(false, std::memory_order_release);
    m_lastPattern.store(-1, std::memory_order_release);
    m_framesReceived.store(0, std::memory_order_release);
    m_lastHandedNs.store(0, std::memory_order_release);
    m_held.store(false, std::memory_order_release);
    m_handNext = true;
    m_lastFrameNs = 0;
    setReception(Reception::Waiting);
    setState(OlaLinkState::Connecting);
    m_running.store(true, std::memory_order_release);
    m_thread = std::thread([this, source, handler = std::move(onPattern), lost = std::move(onLost)] {
        run(source, handler, lost);
    });
}

void OlaInput::stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping.store(true, std::memory_order_release);
        // Wakes the loop at once; without a loop yet, it sees the flag
        // before it first waits.
        if (m_wakeTarget)
            m_wakeTarget->wake();
    }
    m_retryWake.notify_all();
    m_thread.join();
    m_running.store(false, std::memory_order_release);
    m_held.store(false, std::memory_order_release);
    setState(OlaLinkState::Off);
    setReception(Reception::Waiting);
}

OlaInput::Source OlaInput::source() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_source;
}

void OlaInput::setState(OlaLinkState state)
{
    if (m_state.exchange(state, std::memory_order_acq_rel) != state)
        emit stateChanged(state);
}

void OlaInput::setReception(Reception reception)
{
    if (m_reception.exchange(reception, std::memory_order_acq_rel) != reception)
        emit receptionChanged(reception);
}

qint64 OlaInput::checkLoss(const LossHandler &onLost)
{
    // Values olad holds stand while it holds them.
    if (reception() != Reception::Receiving || isHeld())
        return 0;
    const qint64 lossAt = m_lastFrameNs + qint64(kLossMs) * 1000000;
    if (steadyClockNs() < lossAt)
        return lossAt;
    setReception(Reception::Lost);
    m_handNext = true;
    if (onLost)
        onLost();
    return 0;
}

void OlaInput::takeFrame(const quint8 *data, int size, const Source &source, const PatternHandler &onPattern)
{
    m_framesReceived.fetch_add(1, std::memory_order_acq_rel);
    m_frameThisSession = true;
    m_held.store(false, std::memory_order_release);
    m_lastFrameNs = steadyClockNs();
    setReception(Reception::Receiving);
    handOver(patternFromChannels(data, size, source.address), onPattern);
}

void OlaInput::takeHeld(const quint8 *data, int size, const Source &source, const PatternHandler &onPattern)
{
    // A frame that came first is newer than what olad held before it.
    if (m_frameThisSession)
        return;
    m_held.store(true, std::memory_order_release);
    m_lastFrameNs = steadyClockNs();
    setReception(Reception::Receiving);
    handOver(patternFromChannels(data, size, source.address), onPattern);
}

void OlaInput::handOver(quint8 pattern, const PatternHandler &onPattern)
{
    const bool changed = m_lastPattern.exchange(pattern, std::memory_order_acq_rel) != pattern;
    if (!changed && !m_handNext)
        return;
    m_handNext = false;
    m_lastHandedNs.store(m_lastFrameNs, std::memory_order_release);
    if (onPattern)
        onPattern(pattern);
}

void OlaInput::run(Source source, PatternHandler onPattern, LossHandler onLost)
{
    nameCurrentThread("jdl-ola-in");
    blockBrokenPipeSignal();
    constexpr qint64 kSliceNs = 200 * 1000000;
    // Until when the loop may wait: the slice, or the moment the source
    // would be lost when that comes first.
    const auto waitUntil = [](qint64 limitNs, qint64 lossAtNs) {
        return lossAtNs > 0 ? std::min(limitNs, lossAtNs) : limitNs;
    };
    while (!m_stopping.load(std::memory_order_acquire)) {
        // A fresh session, select server included, for each connection: a
        // server that saw its descriptor closed under it is not used again.
        // Without the module there is no olad to reach: as absent.
        const OlaClientModule *ola = olaClientModule();
        std::unique_ptr<OlaReceiver> session(ola ? ola->newReceiver() : nullptr);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping.load(std::memory_order_acquire))
                break;
            m_wakeTarget = session.get();
        }
        const auto onFrame = [this, &source, &onPattern](unsigned universe, const std::uint8_t *data, int size) {
            if (universe == static_cast<unsigned>(source.universe))
                takeFrame(data, size, source, onPattern);
        };
        const auto onHeld = [this, &source, &onPattern](unsigned universe, const std::uint8_t *data, int size) {
            if (universe == static_cast<unsigned>(source.universe))
                takeHeld(data, size, source, onPattern);
        };
        m_frameThisSession = false;
        if (session && session->connect(source.port, static_cast<unsigned>(source.universe), onFrame, onHeld)) {
            // The first pattern after a connection goes to the handler
            // whatever it was before.
            m_handNext = true;
            while (!m_stopping.load(std::memory_order_acquire) && !session->isClosed()) {
                const qint64 now = steadyClockNs();
                const qint64 until = waitUntil(now + kSliceNs, checkLoss(onLost));
                const qint64 sliceUs = std::max<qint64>(1000, (until - now + 999) / 1000);
                session->runOnce(sliceUs);
                if (session->isRegistered() && !session->isClosed())
                    setState(OlaLinkState::Connected);
            }
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_wakeTarget = nullptr;
        }
        session.reset();
        // Values olad held go with it: the loss counts from now.
        if (m_held.exchange(false, std::memory_order_acq_rel))
            m_lastFrameNs = steadyClockNs();
        if (m_stopping.load(std::memory_order_acquire))
            break;
        setState(OlaLinkState::Absent);
        // The next attempt in kOlaRetryMs; a source that was live is lost
        // meanwhile at its time, not at the attempt's.
        const qint64 retryAt = steadyClockNs() + qint64(kOlaRetryMs) * 1000000;
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stopping.load(std::memory_order_acquire)) {
            lock.unlock();
            const qint64 until = waitUntil(retryAt, checkLoss(onLost));
            lock.lock();
            const qint64 now = steadyClockNs();
            if (now >= retryAt)
                break;
            m_retryWake.wait_for(lock, std::chrono::nanoseconds(until - now),
                                 [this] { return m_stopping.load(std::memory_order_acquire); });
            if (steadyClockNs() >= retryAt)
                break;
        }
    }
}

} // namespace jdl
