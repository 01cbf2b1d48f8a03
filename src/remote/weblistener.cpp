/*
 * Accepts TCP connections without blocking and speaks HTTP/1.1 and WebSocket on them from the
 * event loop. Each connection starts in State::Head, where complete request heads go to the
 * request or upgrade callback; an accepted upgrade moves it to Open, and a final answer or close
 * frame to Closing. Output passes through queue() and writable(), and each connection ends in
 * drop(). Callbacks, signals and queue() itself can drop a connection, so code that goes on after
 * them looks it up again by id instead of keeping the pointer. A periodic sweep ends the
 * connections past their deadline, Open ones excepted.
 */
#include "remote/weblistener.h"

#include "core/descriptorlimit.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace jdl {

namespace {

// The two limits per wake give the event loop back to other connections; what is left in the
// kernel makes the notifier fire again.
constexpr int kAcceptsPerWake = 64;
constexpr int kReadPerWake = 64 * 1024;
constexpr int kDrainBytes = 64 * 1024;
constexpr int kAcceptPauseMs = 100;
// A deadline is noticed up to about this much late.
constexpr int kSweepMs = 250;

// An IPv4 peer seen through a dual-stack socket comes as an IPv4-mapped IPv6 address. Both forms
// give the same key, so they share one count in m_perAddress.
QString addressKey(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

const char *reasonPhrase(int status)
{
    switch (status) {
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 421: return "Misdirected Request";
    case 426: return "Upgrade Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    }
    return "Error";
}

// For refusals: 404 gives the 14 bytes "404 Not Found" and a line feed, and the connection closes
// behind it.
HttpAnswer plainAnswer(int status)
{
    HttpAnswer a;
    a.status = status;
    a.contentType = "text/plain; charset=utf-8";
    a.body = QByteArray::number(status) + ' ' + reasonPhrase(status) + '\n';
    a.close = true;
    return a;
}

} // namespace

// Owned by m_connections, and found by id from the notifiers' slots. The two notifiers are
// children of the listener, not of this struct, so drop() has to dispose of them.
struct WebListener::Connection
{
    int id = 0;
    int fd = -1;
    QHostAddress peer;
    quint16 peerPort = 0;
    QString key;
    State state = State::Head;
    qint64 acceptedMs = 0;
    qint64 deadlineMs = 0;
    // Bytes received and not yet parsed; once the socket is Open, input goes straight to frames
    // instead.
    QByteArray in;
    // Bytes not yet taken by the kernel. In Head, a non-empty out also means that an answer is
    // under way and the next request has to wait.
    QByteArray out;
    bool shutAfterFlush = false;
    int drained = 0;
    QSocketNotifier *reader = nullptr;
    QSocketNotifier *writer = nullptr;
    std::unique_ptr<WebSocketReader> frames;
};

WebListener::WebListener(QObject *parent)
    : QObject(parent)
{
    m_clock.start();
    m_resume.setSingleShot(true);
    m_resume.setInterval(kAcceptPauseMs);
    connect(&m_resume, &QTimer::timeout, this, [this] {
        if (m_acceptNotifier)
            m_acceptNotifier->setEnabled(true);
    });
    m_sweep.setInterval(kSweepMs);
    connect(&m_sweep, &QTimer::timeout, this, &WebListener::sweep);
}

WebListener::~WebListener()
{
    // drop() emits socketClosed for open sockets; no receiver should hear from an object being
    // destroyed.
    blockSignals(true);
    close();
}

// Closes whatever was listening before, so a failed call leaves the listener stopped. Port 0 lets
// the system choose; m_port then holds the port really bound.
bool WebListener::listen(const QHostAddress &address, quint16 port, QString *error)
{
    close();
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        return false;
    };
    const QString cannot = QStringLiteral("Télécommande : le port %1 de %2 ne peut être ouvert").arg(port).arg(address.toString());
    sockaddr_storage ss{};
    socklen_t length = 0;
    int family = AF_INET;
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    // The protocol test keeps an IPv4-mapped IPv6 address out of this branch: it converts to IPv4
    // but is bound as IPv6 below.
    if (address == QHostAddress::AnyIPv4 || (isV4 && address.protocol() == QAbstractSocket::IPv4Protocol)) {
        auto *in = reinterpret_cast<sockaddr_in *>(&ss);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(address == QHostAddress::AnyIPv4 ? INADDR_ANY : v4);
        length = sizeof(sockaddr_in);
    } else if (address == QHostAddress::Any || address.protocol() == QAbstractSocket::IPv6Protocol) {
        family = AF_INET6;
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&ss);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        if (address == QHostAddress::Any) {
            in6->sin6_addr = in6addr_any;
        } else {
            const Q_IPV6ADDR a = address.toIPv6Address();
            std::memcpy(&in6->sin6_addr, a.c, 16);
            in6->sin6_scope_id = address.scopeId().toUInt();
        }
        length = sizeof(sockaddr_in6);
    } else {
        return fail(cannot);
    }
    m_fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return fail(cannot);
    // SO_REUSEADDR lets the port be bound again while connections of an earlier run linger in
    // TIME_WAIT. For Any, IPV6_V6ONLY is turned off whatever the system's default, so one socket
    // takes both families.
    const int one = 1;
    const int zero = 0;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (address == QHostAddress::Any)
        ::setsockopt(m_fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    if (::bind(m_fd, reinterpret_cast<sockaddr *>(&ss), length) != 0 || ::listen(m_fd, 128) != 0)
        return fail(cannot);
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&bound), &boundLength);
    m_port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port
                                               : reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
    // The cap in all, under the descriptor limit with room for the rest.
    m_maxConnections = int(qBound(8L, descriptorLimit() - kReservedDescriptors, long(m_limits.maxConnections)));
    // Held open for no other use than to be given up in acceptAll() when descriptors run out.
    m_spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    m_acceptNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_acceptNotifier, &QSocketNotifier::activated, this, &WebListener::acceptAll);
    return true;
}

void WebListener::close()
{
    // begin() is taken afresh each turn, as drop() erases the entry and the slots it calls may
    // drop others.
    while (!m_connections.empty())
        drop(m_connections.begin()->first);
    m_sweep.stop();
    m_resume.stop();
    if (m_acceptNotifier) {
        m_acceptNotifier->setEnabled(false);
        // Deleted later, since close() can be reached from a notifier's own signal.
        m_acceptNotifier->deleteLater();
        m_acceptNotifier = nullptr;
    }
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_spare >= 0)
        ::close(m_spare);
    m_fd = -1;
    m_spare = -1;
    m_port = 0;
}

// The pending connections keep the listening socket readable, so an enabled notifier would fire
// again at once; it stays off until m_resume runs out.
void WebListener::pauseAccepting()
{
    if (m_acceptNotifier)
        m_acceptNotifier->setEnabled(false);
    m_resume.start();
}

void WebListener::acceptAll()
{
    for (int i = 0; i < kAcceptsPerWake && m_fd >= 0; ++i) {
        sockaddr_storage ss{};
        socklen_t length = sizeof ss;
        const int fd = ::accept4(m_fd, reinterpret_cast<sockaddr *>(&ss), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // Only this attempt failed; the others in the backlog are still to be taken.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            if ((errno == EMFILE || errno == ENFILE) && m_spare >= 0) {
                // No descriptor left: the spare one takes the newcomer off
                // the backlog, which is closed at once.
                ::close(m_spare);
                // The listening socket is non-blocking, so this returns at once even if the
                // newcomer has left meanwhile.
                const int taken = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (taken >= 0)
                    ::close(taken);
                // If the spare cannot be had back, the code falls through to the pause instead of
                // trying on without it.
                m_spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                ++m_counts.overCap;
                if (taken >= 0 && m_spare >= 0)
                    continue;
            }
            // Out of descriptors or memory: a pause, not a spin.
            pauseAccepting();
            return;
        }
        admit(fd, QHostAddress(reinterpret_cast<sockaddr *>(&ss)),
              ss.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in *>(&ss)->sin_port));
    }
}

// Takes over fd: it is either closed here or owned by the new Connection until drop().
void WebListener::admit(int fd, const QHostAddress &peer, quint16 peerPort)
{
    ++m_counts.accepted;
    const QString key = addressKey(peer);
    // Checked before the total, so an address at its own cap is turned away without evicting
    // anyone else's connection.
    if (m_perAddress.value(key) >= m_limits.maxPerAddress) {
        ++m_counts.overCap;
        ::close(fd);
        return;
    }
    if (int(m_connections.size()) >= m_maxConnections) {
        // The oldest waiting for a request head makes room.
        Connection *oldest = nullptr;
        // Connections idle between two requests are in Head too. Age counts from the accept, not
        // the last request: one accepted at 100 ms goes before one accepted at 900 ms, even if it
        // was served since. Open sockets and answers being written are spared.
        for (const auto &[id, c] : m_connections) {
            if (c->state == State::Head && c->out.isEmpty() && (!oldest || c->acceptedMs < oldest->acceptedMs))
                oldest = c.get();
        }
        if (!oldest) {
            ++m_counts.overCap;
            ::close(fd);
            return;
        }
        ++m_counts.evicted;
        drop(oldest->id);
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_unique<Connection>();
    c->id = m_nextId++;
    c->fd = fd;
    c->peer = peer;
    c->peerPort = peerPort;
    c->key = key;
    c->acceptedMs = m_clock.elapsed();
    // Not moved when bytes arrive, so a head sent a byte at a time gets no more time than one that
    // never comes.
    c->deadlineMs = c->acceptedMs + m_limits.headTimeoutMs;
    // The slots capture the id, not the pointer: a late signal for a dropped connection finds
    // nothing and returns.
    const int id = c->id;
    c->reader = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(c->reader, &QSocketNotifier::activated, this, [this, id] { readable(id); });
    c->writer = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    // An idle socket is nearly always writable, so this notifier is on only while out holds
    // something.
    c->writer->setEnabled(false);
    connect(c->writer, &QSocketNotifier::activated, this, [this, id] { writable(id); });
    // Undone by drop(), which must run once for each connection admitted.
    ++m_perAddress[key];
    m_connections.emplace(id, std::move(c));
    // The clock of the deadlines runs while there are connections only.
    if (!m_sweep.isActive())
        m_sweep.start();
}

WebListener::Connection *WebListener::find(int id) const
{
    const auto it = m_connections.find(id);
    return it == m_connections.end() ? nullptr : it->second.get();
}

void WebListener::readable(int id)
{
    Connection *c = find(id);
    if (!c)
        return;
    switch (c->state) {
    case State::Head: readHead(id); break;
    case State::Open: readFrames(id); break;
    case State::Closing: drain(id); break;
    }
}

// Reads no more than what fits under kMaxHeadBytes, in counting what is already held. With no room
// left recv() is skipped, as asking for zero bytes returns 0, which would look like the peer's
// end; the parser then judges the full buffer.
void WebListener::readHead(int id)
{
    Connection *c = find(id);
    const int room = HttpRequestHead::kMaxHeadBytes - int(c->in.size());
    if (room > 0) {
        char buffer[HttpRequestHead::kMaxHeadBytes];
        const ssize_t n = ::recv(c->fd, buffer, std::size_t(room), 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            drop(id);
            return;
        }
        if (n > 0)
            c->in.append(buffer, int(n));
    }
    processHeads(id);
}

void WebListener::processHeads(int id)
{
    // One request at a time: the next is read once the answer is written.
    while (Connection *c = find(id)) {
        if (c->state != State::Head || !c->out.isEmpty())
            return;
        HttpRequestHead head;
        int headLength = 0;
        int status = 0;
        switch (HttpRequestHead::parse(c->in, &head, &headLength, &status)) {
        case HttpRequestHead::Parse::Incomplete:
            return;
        case HttpRequestHead::Parse::Bad:
            ++m_counts.badHeads;
            c->in.clear();
            answer(id, nullptr, plainAnswer(status));
            return;
        case HttpRequestHead::Parse::Complete:
            // What follows the head stays in c->in: it is the next request, or frames sent early
            // after an upgrade.
            c->in.remove(0, headLength);
            handle(id, head);
            break;
        }
    }
}

void WebListener::handle(int id, const HttpRequestHead &head)
{
    // A body is refused at once, unread: the remote never needs one.
    if (head.announcesBody()) {
        ++m_counts.badHeads;
        answer(id, &head, plainAnswer(413));
        return;
    }
    if (head.method != "GET" && head.method != "HEAD") {
        ++m_counts.badHeads;
        HttpAnswer a = plainAnswer(405);
        a.headers.append(qMakePair(QByteArray("Allow"), QByteArray("GET, HEAD")));
        answer(id, &head, a);
        return;
    }
    Connection *c = find(id);
    // Copied, because the callback may drop the connection, and c with it.
    const QHostAddress peer = c->peer;
    if (head.isWebSocketOpening()) {
        const Upgrade verdict = m_onUpgrade ? m_onUpgrade(head, peer) : Upgrade{false, plainAnswer(404), 0, {}};
        if (!find(id))
            return;
        if (verdict.open)
            open(id, head, verdict);
        else
            answer(id, &head, verdict.refusal);
        return;
    }
    const HttpAnswer a = m_onRequest ? m_onRequest(head, peer) : plainAnswer(404);
    if (find(id))
        answer(id, &head, a);
}

// A null head means the request could not be parsed; the connection then closes, since where the
// next request starts is unknown. Content-Length gives the body's size for HEAD too.
void WebListener::answer(int id, const HttpRequestHead *head, const HttpAnswer &a)
{
    Connection *c = find(id);
    const bool close = a.close || !head || !head->keepsAlive();
    QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + reasonPhrase(a.status) + "\r\n";
    if (!a.contentType.isEmpty())
        out += "Content-Type: " + a.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n";
    out += "X-Content-Type-Options: nosniff\r\n";
    for (const auto &h : a.headers)
        out += h.first + ": " + h.second + "\r\n";
    if (close)
        out += "Connection: close\r\n";
    out += "\r\n";
    // HEAD: the same head, no body (RFC 9110 9.3.2).
    if (!head || head->method != "HEAD")
        out += a.body;
    // Set before queue(), which may send everything at once: writable() then sees Closing and
    // shuts the sending side.
    if (close) {
        c->in.clear();
        c->state = State::Closing;
        c->shutAfterFlush = true;
        c->deadlineMs = m_clock.elapsed() + kClosingMs;
    } else {
        c->deadlineMs = m_clock.elapsed() + m_limits.keepAliveIdleMs;
    }
    queue(c, out);
    if (!find(id))
        return;
    if (c->out.isEmpty()) {
        if (c->state == State::Closing)
            startClosing(c);
    } else if (c->reader) {
        // In Closing the reader stays on to notice the peer's end; in Head it is off until
        // writable() has sent the rest.
        c->reader->setEnabled(c->state == State::Closing);   // the next request waits for this answer
    }
}

// A verdict with a close code still completes the handshake, because a page's script can read a
// close code only from a socket that opened. Such a socket never becomes Open, so neither
// socketOpened nor socketClosed is emitted for it.
void WebListener::open(int id, const HttpRequestHead &head, const Upgrade &verdict)
{
    Connection *c = find(id);
    queue(c, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             "Sec-WebSocket-Accept: " + websocketframe::acceptKey(head.header("sec-websocket-key")) + "\r\n"
             "X-Content-Type-Options: nosniff\r\n\r\n");
    if (!(c = find(id)))
        return;
    c->frames = std::make_unique<WebSocketReader>(m_limits.maxFrameBytes, m_limits.maxMessageBytes);
    if (verdict.closeCode != 0) {
        c->in.clear();
        c->state = State::Closing;
        c->shutAfterFlush = true;
        c->deadlineMs = m_clock.elapsed() + kClosingMs;
        queue(c, websocketframe::closeFrame(verdict.closeCode, verdict.closeReason));
        if ((c = find(id)) && c->out.isEmpty())
            startClosing(c);
        return;
    }
    // Open before the signal, so that a slot can already call sendText() or closeSocket().
    c->state = State::Open;
    const QByteArray early = c->in;   // frames sent with the opening request
    c->in.clear();
    emit socketOpened(id);
    if (find(id) && !early.isEmpty())
        pump(id, early.constData(), int(early.size()));
}

void WebListener::readFrames(int id)
{
    int budget = kReadPerWake;
    while (budget > 0) {
        Connection *c = find(id);
        if (!c || c->state != State::Open)
            return;
        const int room = qMin(c->frames->room(), budget);
        if (room <= 0)
            return;   // (a recv of nothing would read as the peer's end)
        char buffer[16384];
        const ssize_t n = ::recv(c->fd, buffer, std::size_t(qMin<int>(room, sizeof buffer)), 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            drop(id);
            return;
        }
        if (n < 0)
            return;
        budget -= int(n);
        if (!pump(id, buffer, int(n)))
            return;
    }
}

// Feeds what the reader has room for, takes one event, and starts again, since one chunk may hold
// several frames or part of one. True means that all bytes were taken and no event is left; false
// that the connection is gone or no longer Open, and the caller must stop reading.
bool WebListener::pump(int id, const char *data, int size)
{
    int at = 0;
    while (true) {
        // Looked up each turn: a slot of the last event may have closed or dropped it.
        Connection *c = find(id);
        if (!c || c->state != State::Open)
            return false;
        const int take = qMin(size - at, c->frames->room());
        c->frames->feed(data + at, take);
        at += take;
        const WebSocketReader::Event event = c->frames->next();
        switch (event) {
        case WebSocketReader::Event::None:
            if (at >= size)
                return true;
            break;
        case WebSocketReader::Event::Text:
            emit textReceived(id, c->frames->message());
            break;
        case WebSocketReader::Event::Binary:
            emit binaryReceived(id);
            break;
        case WebSocketReader::Event::Ping:
            // A pong carries the payload of its ping back.
            queue(c, websocketframe::serverFrame(websocketframe::Pong, c->frames->message()));
            break;
        case WebSocketReader::Event::Pong:
            break;
        case WebSocketReader::Event::Close: {
            const quint16 code = c->frames->code();
            // 1005, 1006 and 1015 are reserved by the WebSocket protocol and may not be sent in a
            // frame. So 1001 is echoed as 1001, while 1005 or an out-of-range code is answered
            // with 1000.
            const bool echo = code >= 1000 && code < 5000 && code != 1005 && code != 1006 && code != 1015;
            closeSocket(id, echo ? code : 1000, QByteArray());
            return false;
        }
        case WebSocketReader::Event::Fail:
            ++m_counts.badFrames;
            closeSocket(id, c->frames->code(), QByteArray());
            return false;
        }
    }
}

void WebListener::drain(int id)
{
    // Whatever a closing peer still sends is read and forgotten, a little.
    Connection *c = find(id);
    char buffer[16384];
    const ssize_t n = ::recv(c->fd, buffer, sizeof buffer, 0);
    if (n == 0 && !c->out.isEmpty()) {
        // The peer has said all it will; the answer is written first.
        c->reader->setEnabled(false);
        return;
    }
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        drop(id);
        return;
    }
    // The sum runs over all wakes: 65536 bytes in total are let through, one more drops the
    // connection.
    if (n > 0 && (c->drained += int(n)) > kDrainBytes)
        drop(id);
}

// May drop the connection, on overflow or a failed send, so c must not be used afterwards without
// a new find().
void WebListener::queue(Connection *c, const QByteArray &bytes)
{
    c->out.append(bytes);
    if (c->out.size() > kMaxQueuedBytes) {
        drop(c->id);   // a peer that does not read is not waited for
        return;
    }
    // If the writer is on, older bytes are still waiting and these go out behind them.
    if (!c->writer->isEnabled())
        writable(c->id);
}

void WebListener::writable(int id)
{
    Connection *c = find(id);
    if (!c)
        return;
    while (!c->out.isEmpty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the program.
        const ssize_t n = ::send(c->fd, c->out.constData(), std::size_t(c->out.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            drop(id);
            return;
        }
        c->out.remove(0, n);
    }
    c->writer->setEnabled(!c->out.isEmpty());
    if (!c->out.isEmpty())
        return;
    if (c->state == State::Closing) {
        startClosing(c);
    } else if (c->state == State::Head) {
        // The call is put off to the event loop because writable() can itself run inside
        // processHeads(), through answer() and queue(); a direct call would nest once per request
        // sent ahead. After an upgrade it finds the state changed and does nothing.
        c->reader->setEnabled(true);
        // A request sent behind the last one.
        QTimer::singleShot(0, this, [this, id] { processHeads(id); });
    }
}

// Shuts only the sending side and goes on reading: closing a socket with unread input can make TCP
// reset the connection and lose the end of the answer. The flag makes a second call harmless.
void WebListener::startClosing(Connection *c)
{
    if (c->shutAfterFlush) {
        c->shutAfterFlush = false;
        ::shutdown(c->fd, SHUT_WR);
        c->reader->setEnabled(true);
    }
}

void WebListener::sendText(int id, const QByteArray &utf8)
{
    Connection *c = find(id);
    if (c && c->state == State::Open)
        queue(c, websocketframe::serverFrame(websocketframe::Text, utf8));
}

// Leaving Open first means that socketClosed is emitted once: a second call returns early and
// drop() stays silent, even when queue() drops the connection here.
void WebListener::closeSocket(int id, quint16 code, const QByteArray &reason)
{
    Connection *c = find(id);
    if (!c || c->state != State::Open)
        return;
    c->state = State::Closing;
    c->shutAfterFlush = true;
    c->deadlineMs = m_clock.elapsed() + kClosingMs;
    queue(c, websocketframe::closeFrame(code, reason));
    if ((c = find(id)) && c->out.isEmpty())
        startClosing(c);
    emit socketClosed(id);
}

QHostAddress WebListener::peerAddress(int id) const
{
    const Connection *c = find(id);
    return c ? c->peer : QHostAddress();
}

quint16 WebListener::peerPort(int id) const
{
    const Connection *c = find(id);
    return c ? c->peerPort : 0;
}

// The entry leaves the map before the signal, so a slot asking about this id finds it gone. The
// notifiers are disabled before the descriptor is closed, as its number may be reused at once, and
// deleted later because one of them may be the caller.
void WebListener::drop(int id)
{
    const auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    std::unique_ptr<Connection> c = std::move(it->second);
    m_connections.erase(it);
    for (QSocketNotifier *n : {c->reader, c->writer}) {
        n->setEnabled(false);
        n->disconnect(this);
        n->deleteLater();
    }
    ::close(c->fd);
    // Removed at zero, so the table does not grow with each address ever seen.
    if (--m_perAddress[c->key] <= 0)
        m_perAddress.remove(c->key);
    if (c->state == State::Open)
        emit socketClosed(id);
}

void WebListener::sweep()
{
    const qint64 now = m_clock.elapsed();
    // The ids are gathered first, as drop() erases from the map being walked.
    QList<int> late;
    for (const auto &[id, c] : m_connections) {
        if (c->state != State::Open && now >= c->deadlineMs)
            late.append(id);
    }
    for (const int id : late) {
        // Only connections still waiting for a request count as timed out; one that ran out of
        // time while closing does not.
        if (Connection *c = find(id); c && c->state == State::Head)
            ++m_counts.timedOut;
        drop(id);
    }
    if (m_connections.empty())
        m_sweep.stop();
}

} // namespace jdl
