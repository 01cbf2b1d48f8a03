#pragma once

#include <QHash>
#include <QHostAddress>

namespace jdl {

// Slows down whoever guesses the pairing token.
//
// From one address: after kFreeTries wrong tokens, that address is refused,
// unread, for a time that doubles with each further wrong token
// (kFirstPauseMs up to kLongestPauseMs); what it sends while paused is not
// looked at, so it adds nothing. A right token forgets its address's tries.
// At most kMaxAddresses are remembered (the oldest goes first).
//
// Across all addresses: at most kMaxWrongPerSecond wrong tokens a second
// are looked at (kMaxWrongPerSecond more in a burst); beyond, every address
// waits, but those that gave the right token before (the operator's phone,
// at most kMaxTrusted remembered), which only their own pause holds back.
class BadTokenThrottle
{
public:
    static constexpr int kFreeTries = 3;
    static constexpr qint64 kFirstPauseMs = 1000;
    static constexpr qint64 kLongestPauseMs = 60000;
    static constexpr int kMaxAddresses = 1024;
    static constexpr int kMaxWrongPerSecond = 20;
    static constexpr int kMaxTrusted = 64;

    // How long address waits at nowMs (a steady time in milliseconds)
    // before its token is looked at; 0 when it is looked at now.
    qint64 waitMs(const QHostAddress &address, qint64 nowMs) const;
    bool isPaused(const QHostAddress &address, qint64 nowMs) const { return waitMs(address, nowMs) > 0; }
    void noteWrong(const QHostAddress &address, qint64 nowMs);
    void noteRight(const QHostAddress &address, qint64 nowMs);
    int size() const { return int(m_entries.size()); }

private:
    struct Entry {
        int wrong = 0;
        qint64 pausedUntilMs = 0;
        qint64 lastMs = 0;
    };
    static QString key(const QHostAddress &address);
    double allowanceAt(qint64 nowMs) const;

    QHash<QString, Entry> m_entries;
    QHash<QString, qint64> m_trusted;   // address -> when it last gave the right token
    double m_allowance = kMaxWrongPerSecond;
    qint64 m_allowanceAtMs = 0;
};

} // namespace jdl
