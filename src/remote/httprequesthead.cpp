/*
 * Reads the head of one HTTP/1.x request out of raw bytes and answers questions about it. parse()
 * starts again from the first byte on each call and keeps nothing between calls, so after
 * Incomplete the caller comes back with the same bytes and more behind them. It fills a local head
 * and copies it to *out on Complete alone. The query methods read those stored fields and compare
 * header names byte for byte, which works because parse() has put the names in lower case.
 */
#include "remote/httprequesthead.h"

#include <cstring>

namespace jdl {

namespace {

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // strchr() also finds the zero that ends its string, so without the test on c a zero byte
    // would pass as a token character.
    return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool isToken(const QByteArray &t)
{
    if (t.isEmpty())
        return false;
    for (const char c : t) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}

bool isFieldValue(const QByteArray &v)
{
    for (const char c : v) {
        // Where char is signed, a byte such as 0xE9 would be negative and fall below 0x20 without
        // this cast. Bytes from 0x80 up are accepted, and so is a tab.
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7F)
            return false;
    }
    return true;
}

bool isTarget(const QByteArray &t)
{
    // The leading slash is required, so "*" and absolute addresses are refused.
    if (!t.startsWith('/'))
        return false;
    for (const char c : t) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F)
            return false;
    }
    return true;
}

} // namespace

HttpRequestHead::Parse HttpRequestHead::parse(const QByteArray &bytes, HttpRequestHead *out, int *headLength, int *status)
{
    // Empty lines before a request line are passed over (RFC 9112 2.2).
    int start = 0;
    while (start + 1 < bytes.size() && bytes.at(start) == '\r' && bytes.at(start + 1) == '\n')
        start += 2;
    const int lineEnd = bytes.indexOf("\r\n", start);
    if (lineEnd < 0 || lineEnd > kMaxHeadBytes) {
        if (bytes.size() < kMaxHeadBytes)
            return Parse::Incomplete;
        *status = 414;   // no request line within the bound: an endless address
        return Parse::Bad;
    }
    // lineEnd is the first line end, so a request without header lines has its blank line right
    // there: end equals lineEnd, the header loop does not run, and the head is refused for want of
    // a host.
    const int end = bytes.indexOf("\r\n\r\n", lineEnd - 2 < start ? start : lineEnd - 2);
    if (end < 0 || end + 4 > kMaxHeadBytes) {
        if (end < 0 && bytes.size() < kMaxHeadBytes)
            return Parse::Incomplete;
        *status = 431;
        return Parse::Bad;
    }
    *status = 400;
    HttpRequestHead head;
    const QByteArray requestLine = bytes.mid(start, lineEnd - start);
    // A doubled space yields an extra empty part, which the count of three refuses.
    const QList<QByteArray> parts = requestLine.split(' ');
    if (parts.size() != 3 || !isToken(parts.at(0)) || !isTarget(parts.at(1)))
        return Parse::Bad;
    head.method = parts.at(0);
    head.target = parts.at(1);
    const QByteArray &version = parts.at(2);
    // "HTTP/1.1" is 8 bytes: major digit at 5, dot at 6, minor digit at 7. The same shape with
    // other digits, such as HTTP/2.0, gets 505; another shape keeps the 400 set above.
    if (!version.startsWith("HTTP/") || version.size() != 8 || version.at(6) != '.')
        return Parse::Bad;
    if (version.at(5) != '1' || (version.at(7) != '0' && version.at(7) != '1')) {
        *status = 505;
        return Parse::Bad;
    }
    head.minorVersion = version.at(7) - '0';
    const int q = head.target.indexOf('?');
    head.path = q < 0 ? head.target : head.target.left(q);
    head.query = q < 0 ? QByteArray() : head.target.mid(q + 1);

    int at = lineEnd + 2;
    // end is where the last header's own line end starts, so after that line at equals end + 2 and
    // the loop stops. The search for a line end therefore finds one on each turn.
    while (at < end + 2) {
        const int e = bytes.indexOf("\r\n", at);
        const QByteArray line = bytes.mid(at, e - at);
        at = e + 2;
        const int colon = line.indexOf(':');
        // No folded lines (obsolete), no space before the colon.
        if (colon <= 0 || !isToken(line.left(colon)))
            return Parse::Bad;
        const QByteArray value = line.mid(colon + 1).trimmed();
        // The 64th header is still taken; the 65th turns the answer from 400 into 431.
        if (!isFieldValue(value) || head.headers.size() >= kMaxHeaders) {
            if (head.headers.size() >= kMaxHeaders)
                *status = 431;
            return Parse::Bad;
        }
        head.headers.append({line.left(colon).toLower(), value});
    }
    // One host (RFC 9112 3.2), and a length the console can read.
    if (head.headerCount("host") != 1 || head.header("host").isEmpty())
        return Parse::Bad;
    if (head.headerCount("content-length") > 1)
        return Parse::Bad;
    const QByteArray length = head.header("content-length");
    if (!length.isEmpty()) {
        for (const char c : length) {
            if (c < '0' || c > '9')
                return Parse::Bad;
        }
    }
    *out = head;
    *headLength = end + 4;
    *status = 0;
    return Parse::Complete;
}

QByteArray HttpRequestHead::header(const QByteArray &lowerName) const
{
    for (const auto &h : headers) {
        if (h.first == lowerName)
            return h.second;
    }
    return QByteArray();
}

int HttpRequestHead::headerCount(const QByteArray &lowerName) const
{
    int n = 0;
    for (const auto &h : headers)
        n += h.first == lowerName ? 1 : 0;
    return n;
}

// Looks through every header line of that name, so a list spread over several lines counts as one.
bool HttpRequestHead::headerHasToken(const QByteArray &lowerName, const QByteArray &token) const
{
    const QByteArray wanted = token.toLower();
    for (const auto &h : headers) {
        if (h.first != lowerName)
            continue;
        for (const QByteArray &item : h.second.split(',')) {
            if (item.trimmed().toLower() == wanted)
                return true;
        }
    }
    return false;
}

bool HttpRequestHead::announcesBody() const
{
    if (headerCount("transfer-encoding") > 0)
        return true;
    // Looks for a digit other than 0 instead of converting, so a very long number cannot overflow:
    // "000" announces nothing, "10" does.
    const QByteArray length = header("content-length");
    for (const char c : length) {
        if (c != '0')
            return true;
    }
    return false;
}

bool HttpRequestHead::keepsAlive() const
{
    // HTTP/1.0 is answered once; 1.1 unless the peer says close.
    return minorVersion >= 1 && !headerHasToken("connection", "close");
}

bool HttpRequestHead::isWebSocketOpening() const
{
    if (method != "GET" || minorVersion < 1 || !headerHasToken("upgrade", "websocket")
        || !headerHasToken("connection", "upgrade") || header("sec-websocket-version") != "13")
        return false;
    const QByteArray key = header("sec-websocket-key");
    // 16 bytes in base64 are five groups of three and one byte over: 5 * 4 + 4 = 24 characters
    // with the padding.
    return key.size() == 24 && QByteArray::fromBase64(key).size() == 16;
}

QByteArray HttpRequestHead::queryItem(const QByteArray &name) const
{
    // Splitting comes before decoding, so an encoded & or = inside a value does not cut it. The
    // first item of that name wins.
    for (const QByteArray &item : query.split('&')) {
        const int eq = item.indexOf('=');
        const QByteArray key = eq < 0 ? item : item.left(eq);
        if (QByteArray::fromPercentEncoding(key) == name)
            return QByteArray::fromPercentEncoding(eq < 0 ? QByteArray() : item.mid(eq + 1));
    }
    return QByteArray();
}

} // namespace jdl
