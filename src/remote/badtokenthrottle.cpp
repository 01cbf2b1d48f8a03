#include "remote/badtokenthrottle.h"

namespace jdl {

QString BadTokenThrottle::key(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

bool BadTokenThrottle::isPaused(const QHostAddress &address, qint64 nowMs) const
{
    const auto it = m_entries.constFind(key(address));
    return it != m_entries.constEnd() && nowMs < it->pausedUntilMs;
}

void BadTokenThrottle::noteWrong(const QHostAddress &address, qint64 nowMs)
{
    const QString k = key(address);
    if (!m_entries.contains(k) && m_entries.size() >= kMaxAddresses) {
        auto oldest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->lastMs < oldest->lastMs)
                oldest = it;
        }
        m_entries.erase(oldest);
    }
    Entry &e = m_entries[k];
    ++e.wrong;
    e.lastMs = nowMs;
    if (e.wrong > kFreeTries) {
        const int doublings = qMin(e.wrong - kFreeTries - 1, 16);
        e.pausedUntilMs = nowMs + qMin(kFirstPauseMs << doublings, kLongestPauseMs);
    }
}

void BadTokenThrottle::noteRight(const QHostAddress &address)
{
    m_entries.remove(key(address));
}

} // namespace jdl
