#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace jdl {

// The head of one HTTP/1.x request, read from the bytes a peer sent and
// checked before anything else is done with it: a request line, at most
// kMaxHeaders header lines, the whole within kMaxHeadBytes. Header names
// are kept in lower case, values without the spaces around them.
struct HttpRequestHead
{
    static constexpr int kMaxHeadBytes = 8192;
    static constexpr int kMaxHeaders = 64;

    enum class Parse {
        Incomplete,   // more bytes may complete it
        Complete,     // headLength bytes make the head
        Bad,          // never a request: status says which answer
    };

    QByteArray method;
    QByteArray target;   // as sent: path and query
    QByteArray path;
    QByteArray query;
    int minorVersion = 1;   // HTTP/1.minorVersion
    QList<QPair<QByteArray, QByteArray>> headers;

    // Reads a head at the start of bytes. Complete: *headLength is its
    // length with the blank line. Bad: *status is the answer (400, 414,
    // 431, 505). Incomplete when bytes hold less than kMaxHeadBytes and no
    // blank line yet.
    static Parse parse(const QByteArray &bytes, HttpRequestHead *out, int *headLength, int *status);

    // The first value of a header (name in lower case); empty if none.
    QByteArray header(const QByteArray &lowerName) const;
    int headerCount(const QByteArray &lowerName) const;
    // Whether the header's comma-separated list holds token (any case).
    bool headerHasToken(const QByteArray &lowerName, const QByteArray &token) const;
    // Whether the peer announces a body (a length above zero, or chunks).
    bool announcesBody() const;
    // Whether the connection may serve another request after this one.
    bool keepsAlive() const;
    // A WebSocket opening (RFC 6455 4.2.1) with a usable key.
    bool isWebSocketOpening() const;
    // The value of query item name ("" when absent), percent-decoded.
    QByteArray queryItem(const QByteArray &name) const;
};

} // namespace jdl
