#pragma once

#include <QHash>
#include <QHostAddress>

namespace jdl {

// Slows down whoever guesses the pairing token: after kFreeTries wrong
// tokens from one address, that address is refused, unread, for a time that
// doubles with each further wrong token (kFirstPauseMs up to kLongestPauseMs).
// A right token forgets its address's tries. At most kMaxAddresses are
// remembered (the oldest goes first), so a flood of addresses cannot grow it.
class BadTokenThrottle
{
public:
    static constexpr int kFreeTries = 3;
    static constexpr qint64 kFirstPauseMs = 1000;
    static constexpr qint64 kLongestPauseMs = 60000;
    static constexpr int kMaxAddresses = 1024;

    // Whether address is paused at nowMs (a steady time in milliseconds).
    bool isPaused(const QHostAddress &address, qint64 nowMs) const;
    void noteWrong(const QHostAddress &address, qint64 nowMs);
    void noteRight(const QHostAddress &address);
    int size() const { return int(m_entries.size()); }

private:
    struct Entry {
        int wrong = 0;
        qint64 pausedUntilMs = 0;
        qint64 lastMs = 0;
    };
    static QString key(const QHostAddress &address);
    QHash<QString, Entry> m_entries;
};

} // namespace jdl
