#include "ola/olaoutput.h"

#include "ola/olaclient.h"

#include "core/steadyclock.h"
#include "core/threadname.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace jdl {

OlaOutput::OlaOutput(QObject *parent) : QObject(parent), m_wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    qRegisterMetaType<OlaLinkState>();
}

OlaOutput::~OlaOutput()
{
    stop();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool OlaOutput::isValid(const Target &target)
{
    return target.universe >= 0 && target.universe <= kDmxMaxUniverse
        && target.address >= 1 && target.address <= kDmxMaxAddress
        && target.onLevel >= 1 && target.onLevel <= 255 && target.port > 0;
}

std::array<quint8, kDmxUniverseSize> OlaOutput::frame(quint8 pattern, const Target &target)
{
    std::array<quint8, kDmxUniverseSize> channels{};
    if (!isValid(target))
        return channels;
    for (int i = 0; i < kDmxChannelCount; ++i) {
        if ((pattern >> i) & 1)
            channels[static_cast<size_t>(target.address - 1 + i)] = static_cast<quint8>(target.onLevel);
    }
    return channels;
}

void OlaOutput::start(const Target &target)
{
    stop();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_target = target;
    }
    m_stopping.store(false, std::memory_order_release);
    m_dirty.store(true, std::memory_order_release);
    m_framesSent.store(0, std::memory_order_release);
    setState(OlaLinkState::Connecting);
    m_running.store(true, std::memory_order_release);
    m_thread = std::thread([this, target] { run(target); });
}

void OlaOutput::stop()
{
    if (!m_thread.joinable())
        return;
    m_stopping.store(true, std::memory_order_release);
    wake();
    m_thread.join();
    m_running.store(false, std::memory_order_release);
    setState(OlaLinkState::Off);
}

OlaOutput::Target OlaOutput::target() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_target;
}

QString OlaOutput::name() const
{
    const Target t = target();
    return QStringLiteral("OLA univers %1, adresse %2").arg(t.universe).arg(t.address);
}

void OlaOutput::sendPattern(quint8 pattern)
{
    // No lock, and while patterns flow no system call either: the output's
    // thread looks for them itself. Only a thread parked since the last
    // pattern needs waking (a wake-up crossing to the other processor has
    // been seen to hold the caller for a few milliseconds).
    m_pattern.store(pattern, std::memory_order_release);
    m_dirty.store(true, std::memory_order_seq_cst);
    if (m_parked.load(std::memory_order_seq_cst) && m_parked.exchange(false, std::memory_order_seq_cst))
        wake();
}

void OlaOutput::wake()
{
    const quint64 one = 1;
    if (m_wakeFd >= 0)
        (void)!::write(m_wakeFd, &one, sizeof one);
}

void OlaOutput::waitForWake(qint64 untilNs, const std::function<bool()> &done, qint64 watchUntilNs)
{
    while (!done()) {
        const qint64 now = steadyClockNs();
        if (now >= untilNs)
            return;
        if (now < watchUntilNs) {
            // Patterns are flowing: look again shortly, unwoken.
            const qint64 stepNs = std::min<qint64>(qint64(kWatchStepMs) * 1000000, untilNs - now);
            const timespec step{0, static_cast<long>(stepNs)};
            nanosleep(&step, nullptr);
            continue;
        }
        m_parked.store(true, std::memory_order_seq_cst);
        if (!done()) {
            pollfd p{m_wakeFd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>((untilNs - now + 999999) / 1000000)) > 0) {
                quint64 count = 0;
                (void)!::read(m_wakeFd, &count, sizeof count);
            }
        }
        m_parked.store(false, std::memory_order_seq_cst);
    }
}

void OlaOutput::setState(OlaLinkState state)
{
    if (m_state.exchange(state, std::memory_order_acq_rel) != state)
        emit stateChanged(state);
}

void OlaOutput::run(Target target)
{
    nameCurrentThread("jdl-ola-out");
    blockBrokenPipeSignal();
    m_scheduling.store(requestThreadScheduling(pthread_self(), currentThreadId(),
                                               m_priority.load(std::memory_order_acquire)),
                       std::memory_order_release);
    const OlaClientModule *ola = olaClientModule();
    std::unique_ptr<OlaSender> client;
    const auto stopping = [this] { return m_stopping.load(std::memory_order_acquire); };
    qint64 lastPatternNs = 0;   // when the last new pattern was taken
    for (;;) {
        if (!client) {
            // Without the module there is no olad to reach: as absent.
            std::unique_ptr<OlaSender> attempt(ola ? ola->connectSender(target.port) : nullptr);
            if (attempt) {
                client = std::move(attempt);
                setState(OlaLinkState::Connected);
            } else {
                setState(OlaLinkState::Absent);
                // New patterns wait for the next attempt; only stopping cuts it short.
                waitForWake(steadyClockNs() + qint64(kOlaRetryMs) * 1000000, stopping, 0);
                if (stopping())
                    return;
                continue;
            }
        }
        // A new pattern, the time to send the current one again, or the stop.
        waitForWake(steadyClockNs() + qint64(kRefreshMs) * 1000000,
                    [this, &stopping] { return stopping() || m_dirty.load(std::memory_order_seq_cst); },
                    lastPatternNs + qint64(kWatchMs) * 1000000);
        // Stopping: a pattern handed over just before (the lamps going out
        // at close) still goes, the last one.
        const bool dirty = m_dirty.exchange(false, std::memory_order_acq_rel);
        const bool last = stopping();
        if (last && !dirty)
            return;
        if (dirty)
            lastPatternNs = steadyClockNs();
        const quint8 pattern = static_cast<quint8>(m_pattern.load(std::memory_order_acquire));
        const auto channels = frame(pattern, target);
        if (client->sendDmx(static_cast<unsigned>(target.universe), channels.data(),
                            static_cast<unsigned>(channels.size()))) {
            m_framesSent.fetch_add(1, std::memory_order_acq_rel);
            if (last) {
                const timespec linger{0, long(kCloseLingerMs) * 1000000};
                nanosleep(&linger, nullptr);
                return;
            }
            continue;
        }
        if (last)
            return;
        // olad went away: the frame goes again once it is back.
        client.reset();
        m_dirty.store(true, std::memory_order_release);
        setState(OlaLinkState::Absent);
    }
}

} // namespace jdl
