#include "remote/badtokenthrottle.h"

#include <cmath>

namespace jdl {

QString BadTokenThrottle::key(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

double BadTokenThrottle::allowanceAt(qint64 nowMs) const
{
    const double grown = m_allowance + double(qMax<qint64>(0, nowMs - m_allowanceAtMs)) * kMaxWrongPerSecond / 1000.0;
    return qMin(grown, double(kMaxWrongPerSecond));
}

qint64 BadTokenThrottle::waitMs(const QHostAddress &address, qint64 nowMs) const
{
    const QString k = key(address);
    const auto it = m_entries.constFind(k);
    if (it != m_entries.constEnd() && nowMs < it->pausedUntilMs)
        return it->pausedUntilMs - nowMs;
    if (m_trusted.contains(k))
        return 0;
    const double allowance = allowanceAt(nowMs);
    if (allowance >= 1.0)
        return 0;
    return qMax<qint64>(1, qint64(std::ceil((1.0 - allowance) * 1000.0 / kMaxWrongPerSecond)));
}

void BadTokenThrottle::noteWrong(const QHostAddress &address, qint64 nowMs)
{
    m_allowance = qMax(0.0, allowanceAt(nowMs) - 1.0);
    m_allowanceAtMs = nowMs;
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

void BadTokenThrottle::noteRight(const QHostAddress &address, qint64 nowMs)
{
    const QString k = key(address);
    m_entries.remove(k);
    if (!m_trusted.contains(k) && m_trusted.size() >= kMaxTrusted) {
        auto oldest = m_trusted.begin();
        for (auto it = m_trusted.begin(); it != m_trusted.end(); ++it) {
            if (it.value() < oldest.value())
                oldest = it;
        }
        m_trusted.erase(oldest);
    }
    m_trusted.insert(k, nowMs);
}

} // namespace jdl
