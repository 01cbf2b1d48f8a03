/*
 * Receives OSC messages over UDP, turns them into commands on the registry's controls and sends
 * changed values back to the set targets. A Link on its own thread owns the socket: it filters by
 * host, unpacks bundles, limits the rate, expands patterns and queues the rest in Shared, under
 * its mutex. drainQueue() decodes that queue on the server's thread and applies the commands.
 * Feedback runs the other way: markChanged() collects controls and flushFeedback() hands encoded
 * packets to the Link. Each start() makes a fresh Shared, and stop() cuts the old one off from the
 * server.
 */
#include "remote/oscserver.h"

#include "remote/remotecommand.h"

#include <QMutex>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace jdl {

namespace {

// One message read, waiting for the registry's thread.
struct QueuedMessage {
    QHostAddress host;
    quint16 port = 0;
    QByteArray bytes;              // the message, its address first
    bool pattern = false;          // its address is a pattern...
    QList<QByteArray> addresses;   // ...that names these controls
};

// A read turn ends after this many datagrams, so that the thread's event loop gets to a waiting
// send, close or quit.
constexpr int kMaxDatagramsPerRead = 1024;
constexpr int kMaxRateHosts = 64;
constexpr const char *kPatternCharacters = "?*[]{}";

// Tolerant conversion makes an IPv4 address equal to the same one mapped into IPv6, the form in
// which a socket of both reports its IPv4 peers.
bool sameHost(const QHostAddress &a, const QHostAddress &b)
{
    return a.isEqual(b, QHostAddress::TolerantConversion);
}

// The messages of one packet, in order: the packet itself, or what its
// bundle holds (bundles in bundles, kMaxBundleDepth deep). False when a
// bundle is malformed: then none of it counts.
bool splitPacket(const char *data, std::size_t size, int depth, QList<QByteArray> &out)
{
    // Compared with its closing zero, 8 bytes in all. The 8 bytes of time tag behind it are
    // skipped unread, so bundled messages are handled on arrival, whatever time they carry.
    static constexpr char kBundle[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0'};
    if (size >= 8 && std::memcmp(data, kBundle, 8) == 0) {
        if (depth >= OscServer::kMaxBundleDepth || size < 16)
            return false;
        std::size_t at = 16;   // after the time tag
        while (at < size) {
            if (size - at < 4)
                return false;
            const quint32 length = qFromBigEndian<quint32>(data + at);
            at += 4;
            // at never exceeds size here, so size - at cannot wrap. In a 32-byte bundle with one
            // element of 12 bytes, the length is read at 16, the element starts at 20 and at ends
            // on 32.
            if (length == 0 || length % 4 != 0 || length > size - at)
                return false;
            // On failure out may already hold messages from earlier elements, so the caller has to
            // discard it whole, as take() does.
            if (!splitPacket(data + at, length, depth + 1, out))
                return false;
            at += length;
        }
        return true;
    }
    out.append(QByteArray(data, qsizetype(size)));
    return true;
}

} // namespace

// What the two threads share. The mutex guards every field but module, which is set before the
// thread starts and then only read. Both sides hold this by shared_ptr, so a Link whose thread
// outlasts stop() still has valid memory.
struct OscServer::Shared {
    mutable QMutex mutex;
    OscServer *server = nullptr;   // null once stopped
    Counts counts;
    std::deque<QueuedMessage> queue;
    qsizetype queuedBytes = 0;
    QList<QHostAddress> allowed;
    // True while a drainQueue() call is on its way, so that a burst of reads posts one call and
    // not one for each read.
    bool drainPosted = false;
    const RemoteModule *module = nullptr;   // liblo's calls, opened before the thread starts
};

// The socket's side, on the OSC thread.
class OscServer::Link : public QObject
{
public:
    Link(std::shared_ptr<Shared> shared, QList<QByteArray> addresses)
        : m_shared(std::move(shared))
        , m_addresses(std::move(addresses))
        , m_buffer(65536, '\0')
    {
        m_clock.start();
    }

    ~Link() override { close(); }

    // Has to run on the OSC thread, because the notifier belongs to the thread whose event loop
    // serves it. error and boundPort must not be null. A failure closes whatever was opened.
    bool open(const QHostAddress &address, quint16 port, QString *error, quint16 *boundPort)
    {
        // The code is passed by value, so close() cannot change it by way of errno.
        const auto fail = [&](int code) {
            *error = QStringLiteral("OSC : le port %1 de %2 ne peut être ouvert (%3)")
                         .arg(port).arg(address.toString(), QString::fromLocal8Bit(std::strerror(code)));
            close();
            return false;
        };
        // An IPv4 address gets an IPv4 socket; "any" and IPv6 a socket of
        // both.
        // both (IPv4 alone where there is no IPv6).
        const bool any = address.protocol() == QAbstractSocket::AnyIPProtocol;
        m_ipv6 = address.protocol() != QAbstractSocket::IPv4Protocol;
        m_fd = ::socket(m_ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_fd < 0 && any) {
            m_ipv6 = false;
            m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        }
        if (m_fd < 0)
            return fail(errno);
        if (m_ipv6) {
            // Only "any" clears IPV6_V6ONLY; a single IPv6 address gets a socket for IPv6 alone.
            // The option has to be set before bind().
            const int both = any ? 0 : 1;
            ::setsockopt(m_fd, IPPROTO_IPV6, IPV6_V6ONLY, &both, sizeof both);
        }
        sockaddr_storage at{};
        socklen_t length = 0;
        // "Any" names no single family, so it is replaced by the wildcard of the family the socket
        // ended up with.
        const QHostAddress bindTo = !any ? address : QHostAddress(m_ipv6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4);
        if (!socketAddress(bindTo, port, &at, &length)
            || ::bind(m_fd, reinterpret_cast<const sockaddr *>(&at), length) != 0)
            return fail(errno ? errno : EINVAL);
        // With port 0 the system picks a free port; reading the bound address back is how the
        // caller learns which.
        length = sizeof at;
        if (::getsockname(m_fd, reinterpret_cast<sockaddr *>(&at), &length) != 0)
            return fail(errno);
        *boundPort = ntohs(at.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6 *>(&at)->sin6_port
                                                    : reinterpret_cast<const sockaddr_in *>(&at)->sin_port);
        // The notifier is level-triggered: while a datagram waits, it
        // comes again.
        m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &Link::readPending);
        return true;
    }

    void close()
    {
        // The notifier goes first, so that it does not watch a closed descriptor. A second call
        // finds nothing left to do, which matters because the destructor calls this again after
        // stop() or a failed open.
        delete m_notifier;
        m_notifier = nullptr;
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    // Sends from the listening socket, so the targets see the server's port as the source. A peer
    // whose address does not fit the socket, IPv6 on an IPv4 one, is skipped.
    void send(const QList<QByteArray> &packets, const QList<Peer> &to)
    {
        if (m_fd < 0)
            return;
        for (const Peer &peer : to) {
            sockaddr_storage at{};
            socklen_t length = 0;
            if (!socketAddress(peer.address, peer.port, &at, &length))
                continue;
            for (const QByteArray &packet : packets)
                ::sendto(m_fd, packet.constData(), std::size_t(packet.size()), MSG_DONTWAIT,
                         reinterpret_cast<const sockaddr *>(&at), length);   // a full buffer loses it: it is only feedback
        }
    }

private:
    struct Rate {
        QHostAddress host;
        qint64 windowStartMs = 0;
        int inWindow = 0;
    };

    void readPending()
    {
        if (m_fd < 0)
            return;
        int n = 0;
        for (; n < kMaxDatagramsPerRead; ++n) {
            sockaddr_storage from{};
            socklen_t fromLength = sizeof from;
            // The length field of UDP has 16 bits, so a datagram fits whole into the 65536 bytes
            // of the buffer.
            const ssize_t got = ::recvfrom(m_fd, m_buffer.data(), std::size_t(m_buffer.size()), 0,
                                           reinterpret_cast<sockaddr *>(&from), &fromLength);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                break;   // nothing more now (or an error the next datagram clears)
            }
            const QHostAddress host(reinterpret_cast<const sockaddr *>(&from));
            const quint16 fromPort = ntohs(from.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6 *>(&from)->sin6_port
                                                                     : reinterpret_cast<const sockaddr_in *>(&from)->sin_port);
            take(host, fromPort, m_buffer.constData(), std::size_t(got));
        }
        if (n == 0)
            return;
        // The call is posted even when nothing was queued, because drainQueue() also announces the
        // counts of refused and ignored messages. Testing server under the mutex keeps stop() from
        // clearing it between the test and the post.
        QMutexLocker lock(&m_shared->mutex);
        if (m_shared->server && !m_shared->drainPosted) {
            m_shared->drainPosted = true;
            QMetaObject::invokeMethod(m_shared->server, &OscServer::drainQueue, Qt::QueuedConnection);
        }
    }

    // The socket address of address:port for this socket (IPv4 in IPv6 on
    // a socket of both).
    bool socketAddress(const QHostAddress &address, quint16 port, sockaddr_storage *at, socklen_t *length) const
    {
        const bool isIpv4 = address.protocol() == QAbstractSocket::IPv4Protocol;
        const quint32 v4 = isIpv4 ? address.toIPv4Address() : 0;
        if (!m_ipv6) {
            if (!isIpv4)
                return false;
            auto *a = reinterpret_cast<sockaddr_in *>(at);
            a->sin_family = AF_INET;
            a->sin_port = htons(port);
            a->sin_addr.s_addr = htonl(v4);
            *length = sizeof(sockaddr_in);
            return true;
        }
        auto *a = reinterpret_cast<sockaddr_in6 *>(at);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        const Q_IPV6ADDR v6 = isIpv4 ? QHostAddress(QStringLiteral("::ffff:") + QHostAddress(v4).toString()).toIPv6Address()
                                     : address.toIPv6Address();
        std::memcpy(&a->sin6_addr, &v6, sizeof v6);
        a->sin6_scope_id = address.scopeId().toUInt();
        *length = sizeof(sockaddr_in6);
        return true;
    }

    void take(const QHostAddress &from, quint16 fromPort, const char *data, std::size_t size)
    {
        {
            QMutexLocker lock(&m_shared->mutex);
            // An empty list lets every host in. A refused packet counts as one message even if it
            // is a bundle, since it is not unpacked.
            if (!m_shared->allowed.isEmpty()
                && std::none_of(m_shared->allowed.cbegin(), m_shared->allowed.cend(),
                                [&](const QHostAddress &a) { return sameHost(a, from); })) {
                ++m_shared->counts.received;
                ++m_shared->counts.refused;
                return;
            }
        }
        QList<QByteArray> messages;
        if (!splitPacket(data, size, 0, messages)) {
            QMutexLocker lock(&m_shared->mutex);
            ++m_shared->counts.received;
            ++m_shared->counts.ignored;
            return;
        }
        for (QByteArray &bytes : messages) {
            // Each message of a bundle counts against the host's rate, so a bundle of ten uses up
            // ten.
            const bool allowed = rateAllows(from);
            QueuedMessage message;
            bool ignored = false;
            if (allowed) {
                message.host = from;
                message.port = fromPort;
                const std::size_t addressLength = qstrnlen(bytes.constData(), std::size_t(bytes.size()));
                // A length equal to the size means that no zero byte ends the address. This test
                // comes first because it also catches an empty message, on which at(0) would be
                // out of range, and it guarantees that strpbrk() below stops inside the message.
                if (addressLength == std::size_t(bytes.size()) || bytes.at(0) != '/') {
                    ignored = true;
                } else if (std::strpbrk(bytes.constData(), kPatternCharacters)) {
                    message.pattern = true;
                    ignored = !expand(bytes.constData(), addressLength, message.addresses);
                }
                message.bytes = std::move(bytes);
            }
            QMutexLocker lock(&m_shared->mutex);
            ++m_shared->counts.received;
            const bool full = m_shared->queue.size() >= std::size_t(kMaxQueued)
                || m_shared->queuedBytes + message.bytes.size() > kMaxQueuedBytes;
            // The order decides the count: over the rate is dropped, an unusable message is
            // ignored even when the queue is full, and a usable one is dropped only for lack of
            // room.
            if (!allowed || (!ignored && full)) {
                ++m_shared->counts.dropped;
            } else if (ignored) {
                ++m_shared->counts.ignored;
            } else {
                // The size is read before the move empties the message; drainQueue() keeps the
                // same order when it subtracts.
                m_shared->queuedBytes += message.bytes.size();
                m_shared->queue.push_back(std::move(message));
            }
        }
    }

    // The controls' addresses a pattern matches; false when none, or when
    // the pattern is too long or too wild to be matched.
    bool expand(const char *pattern, std::size_t length, QList<QByteArray> &out) const
    {
        if (length > std::size_t(kMaxPatternBytes))
            return false;
        // Bounds the matching work, since a pattern is tried against every control address.
        // "/a*{b,c}*" counts as 3; "?" and "[" are not counted.
        int wildcards = 0;
        for (std::size_t i = 0; i < length; ++i)
            wildcards += pattern[i] == '*' || pattern[i] == '{';
        if (wildcards > kMaxPatternWildcards)
            return false;
        for (const QByteArray &address : m_addresses) {
            if (m_shared->module->oscPatternMatches(address.constData(), pattern))
                out.append(address);
        }
        return !out.isEmpty();
    }

    // Counts a host's messages in windows of one second. With a window opened at 5000 ms, a
    // message at 5999 still belongs to it and one at 6000 opens the next. Messages over the limit
    // are counted too but do not lengthen the window.
    bool rateAllows(const QHostAddress &host)
    {
        const qint64 now = m_clock.elapsed();
        Rate *rate = nullptr;
        for (Rate &r : m_rates) {
            if (sameHost(r.host, host)) {
                rate = &r;
                break;
            }
        }
        if (!rate) {
            // Hosts are cleared out only when the table is full. One whose window has run out
            // loses nothing by it, as its count would restart anyway.
            if (m_rates.size() >= kMaxRateHosts)
                m_rates.removeIf([now](const Rate &r) { return now - r.windowStartMs >= 1000; });
            if (m_rates.size() < kMaxRateHosts) {
                m_rates.append(Rate{host, now, 0});
                rate = &m_rates.last();
            } else {
                rate = &m_others;   // more hosts at once than are told apart share one rate
            }
        }
        if (now - rate->windowStartMs >= 1000) {
            rate->windowStartMs = now;
            rate->inWindow = 0;
        }
        return ++rate->inWindow <= kMaxMessagesPerSecond;
    }

    std::shared_ptr<Shared> m_shared;
    const QList<QByteArray> m_addresses;
    QByteArray m_buffer;
    int m_fd = -1;
    bool m_ipv6 = false;
    QSocketNotifier *m_notifier = nullptr;
    QElapsedTimer m_clock;
    QList<Rate> m_rates;
    Rate m_others;
};

QString OscServer::Peer::text() const
{
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
        ? QLatin1Char('[') + address.toString() + QLatin1Char(']') : address.toString();
    return host + QLatin1Char(':') + QString::number(port);
}

// Writes a mapped IPv4 address as plain IPv4. This text goes into the ControlSource, so
// drainQueue() and forget() must both get it from here for a release to name the same source.
QString OscServer::hostText(const QHostAddress &address)
{
    bool ipv4 = false;
    const quint32 v4 = address.toIPv4Address(&ipv4);
    return ipv4 ? QHostAddress(v4).toString() : address.toString();
}

OscServer::OscServer(ControlRegistry &registry, QObject *parent)
    : QObject(parent)
    , m_registry(registry)
{
    m_forgetTimer = new QTimer(this);
    m_forgetTimer->setInterval(1000);
    connect(m_forgetTimer, &QTimer::timeout, this, &OscServer::forgetSilentClients);
    m_feedbackTimer = new QTimer(this);
    m_feedbackTimer->setSingleShot(true);
    m_feedbackTimer->setInterval(kFeedbackIntervalMs);
    connect(m_feedbackTimer, &QTimer::timeout, this, &OscServer::flushFeedback);
    // Stays connected between runs; markChanged() ignores the signal while no thread is there.
    connect(&m_registry, &ControlRegistry::valueChanged, this, &OscServer::markChanged);
}

OscServer::~OscServer()
{
    stop();
}

bool OscServer::start(const QHostAddress &address, quint16 port, QString *error)
{
    stop();
    // liblo, opened the first time OSC starts.
    QString missing;
    const RemoteModule *module = remoteModule(&missing);
    if (!module) {
        if (error)
            *error = QStringLiteral("OSC indisponible : %1").arg(missing);
        return false;
    }
    // The addresses are copied so that the Link needs no access to the registry from its thread.
    // Patterns are matched against this copy, so a control added later is reached by a pattern
    // only after another start().
    QList<QByteArray> addresses;
    for (const Control *c : m_registry.controls())
        addresses.append(remotemessage::oscAddress(c->name()));
    // The allowed hosts and the counts carry on from one run to the next.
    const QList<QHostAddress> allowed = allowedHosts();
    const Counts before = counts();
    // A Link left over from a run that did not stop in time keeps the old Shared, whose server is
    // null, and so cannot feed its messages into this run.
    m_shared = std::make_shared<Shared>();
    m_shared->server = this;
    m_shared->allowed = allowed;
    m_shared->counts = before;
    m_shared->module = module;

    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("jdl-osc"));
    auto *link = new Link(m_shared, addresses);
    link->moveToThread(thread);
    // The Link lives on the thread and is deleted there when the thread finishes.
    connect(thread, &QThread::finished, link, &QObject::deleteLater);
    thread->start();
    bool opened = false;
    QString why;
    quint16 bound = 0;
    // The call blocks until open() is done, which is why the lambda may capture locals by
    // reference, and why start() can report a port already in use.
    QMetaObject::invokeMethod(link, [&] { opened = link->open(address, port, &why, &bound); },
                              Qt::BlockingQueuedConnection);
    // Set before the result is checked: stop() does nothing while m_thread is null and would leave
    // the thread running after a failed open.
    m_thread = thread;
    m_link = link;
    if (!opened) {
        stop();
        if (error)
            *error = why;
        return false;
    }
    m_port = bound;
    return true;
}

void OscServer::stop()
{
    if (!m_thread)
        return;
    {
        // Once this block is left, the Link can post no further drainQueue(), since it tests
        // server under the same mutex.
        QMutexLocker lock(&m_shared->mutex);
        m_shared->server = nullptr;
        m_shared->queue.clear();
        m_shared->queuedBytes = 0;
    }
    Link *link = m_link;
    // The notifier has to be deleted on its own thread, hence the queued call. If quit() ends the
    // event loop first, the Link's destructor closes the socket instead.
    QMetaObject::invokeMethod(link, [link] { link->close(); }, Qt::QueuedConnection);
    m_thread->quit();
    if (m_thread->wait(kStopWaitMs))
        delete m_thread;
    else
        qWarning("OSC : le fil de lecture ne s'est pas arrêté à temps");   // left to itself; it holds its own state
    m_thread = nullptr;
    m_link = nullptr;
    m_port = 0;
    m_feedbackTimer->stop();
    m_changed.clear();
    // m_thread is null by now, so value changes that come from releasing the clients' sources are
    // ignored by markChanged() and start no new feedback.
    while (!m_clients.isEmpty())
        forget(int(m_clients.size()) - 1);
    m_forgetTimer->stop();
}

bool OscServer::isRunning() const
{
    return m_thread != nullptr;
}

quint16 OscServer::port() const
{
    return m_port;
}

std::optional<OscServer::Peer> OscServer::parsePeer(const QString &text)
{
    const QString t = text.trimmed();
    // The port follows the last colon, so the colons of a bracketed IPv6 address stay in the host.
    // "localhost:9000" gives localhost and 9000; ":9000" has no host and is refused.
    const int colon = t.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return std::nullopt;
    QString host = t.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint port = t.mid(colon + 1).toUInt(&ok);
    QHostAddress address;
    if (host == QLatin1String("localhost"))
        address = QHostAddress::LocalHost;
    else if (!address.setAddress(host))
        return std::nullopt;
    if (!ok || port == 0 || port > 65535)
        return std::nullopt;
    return Peer{address, quint16(port)};
}

void OscServer::setTargets(const QStringList &targets)
{
    m_targets.clear();
    for (const QString &t : targets) {
        if (m_targets.size() >= kMaxTargets)
            break;
        // Text that does not parse is skipped and takes no place among the kMaxTargets.
        if (const auto peer = parsePeer(t))
            m_targets.append(*peer);
    }
}

void OscServer::setAllowedHosts(const QList<QHostAddress> &hosts)
{
    // Before the first start() this Shared only keeps the list, which start() then copies. During
    // a run the Link reads the same list, so a change applies from the next packet.
    if (!m_shared)
        m_shared = std::make_shared<Shared>();
    QMutexLocker lock(&m_shared->mutex);
    m_shared->allowed = hosts.mid(0, kMaxAllowedHosts);
}

QList<QHostAddress> OscServer::allowedHosts() const
{
    if (!m_shared)
        return {};
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->allowed;
}

QList<OscServer::Peer> OscServer::clients() const
{
    QList<Peer> out;
    for (const Client &c : m_clients)
        out.append(Peer{c.host, c.lastPort});
    return out;
}

OscServer::Counts OscServer::counts() const
{
    if (!m_shared)
        return {};
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->counts;
}

void OscServer::setForgetAfterMs(int ms)
{
    m_forgetAfterMs = ms;
    // Looks four times per delay, but at least 10 ms and at most 1 s apart: 200 ms gives 50, 20 ms
    // gives 10, 60000 ms gives 1000.
    m_forgetTimer->setInterval(qBound(10, ms / 4, 1000));
}

void OscServer::drainQueue()
{
    // A call posted before stop() can still arrive after it.
    if (!m_thread)
        return;
    std::vector<QueuedMessage> batch;
    bool more = false;
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->drainPosted = false;
        while (!m_shared->queue.empty() && batch.size() < std::size_t(kMaxMessagesPerTurn)) {
            m_shared->queuedBytes -= m_shared->queue.front().bytes.size();
            batch.push_back(std::move(m_shared->queue.front()));
            m_shared->queue.pop_front();
        }
        // While messages remain the flag stays set, because this method schedules its own next
        // turn and the reader must not post a second one. Ending the turn at kMaxMessagesPerTurn
        // lets other events in between.
        more = !m_shared->queue.empty();
        if (more)
            m_shared->drainPosted = true;
    }
    const std::shared_ptr<Shared> shared = m_shared;   // what it does may stop the server
    // The batch is worked through without the lock, which is taken only to count. The reader can
    // go on queuing meanwhile, and a command that leads to stop() does not meet a mutex this
    // thread already holds.
    for (QueuedMessage &message : batch) {
        OscDecoded decoded;
        QList<RemoteCommand> commands;
        if (shared->module->decodeOscMessage(message.bytes.constData(), std::size_t(message.bytes.size()), &decoded)) {
            if (!message.pattern) {
                if (const auto command = remotemessage::parseOscMessage(message.bytes.constData(), decoded, m_registry))
                    commands.append(*command);
            } else {
                // The arguments are decoded once and used for each address the pattern matched;
                // the message still counts once.
                for (const QByteArray &address : std::as_const(message.addresses)) {
                    if (const auto command = remotemessage::parseOscMessage(address.constData(), decoded, m_registry))
                        commands.append(*command);
                }
            }
        }
        {
            QMutexLocker lock(&shared->mutex);
            ++(commands.isEmpty() ? shared->counts.ignored : shared->counts.acted);
        }
        if (commands.isEmpty())
            continue;
        // Only a message that gave a command makes its host a client. It is noted before the
        // commands are applied, so that forget() can later release whatever they hold under this
        // source.
        noteClient(message.host, message.port);
        const ControlSource source = ControlSource::remote(QStringLiteral("osc"), hostText(message.host));
        for (const RemoteCommand &command : std::as_const(commands))
            command.apply(source);
        if (!m_thread || m_shared != shared)
            break;   // stopped by what it did
    }
    if (more && m_thread && m_shared == shared)
        QTimer::singleShot(0, this, &OscServer::drainQueue);
    emit countsChanged();
}

// Clients are told apart by host alone: a second port of the same host replaces the first and
// renews the same entry.
void OscServer::noteClient(const QHostAddress &host, quint16 port)
{
    for (Client &c : m_clients) {
        if (sameHost(c.host, host)) {
            c.lastPort = port;
            c.lastSeen.restart();
            return;
        }
    }
    // Those past their time go first, so a client still within it is pushed out only when the list
    // is full of such clients.
    forgetSilentClients();
    if (m_clients.size() >= kMaxClients) {
        // The longest silent goes.
        int oldest = 0;
        for (int i = 1; i < m_clients.size(); ++i) {
            if (m_clients.at(i).lastSeen.elapsed() > m_clients.at(oldest).lastSeen.elapsed())
                oldest = i;
        }
        forget(oldest);
    }
    Client c;
    c.host = host;
    c.lastPort = port;
    c.lastSeen.start();
    m_clients.append(c);
    if (!m_forgetTimer->isActive())
        m_forgetTimer->start();
}

void OscServer::forget(int index)
{
    // The host is copied and the entry removed before the release, so whatever the release sets
    // off finds the client already gone.
    const QHostAddress host = m_clients.at(index).host;
    m_clients.removeAt(index);
    m_registry.releaseSource(ControlSource::remote(QStringLiteral("osc"), hostText(host)));
}

void OscServer::forgetSilentClients()
{
    // Runs backwards because forget() removes the entry at i. The index is tested against the size
    // again in case a release has shortened the list further.
    for (int i = int(m_clients.size()) - 1; i >= 0; --i) {
        if (i < m_clients.size() && m_clients.at(i).lastSeen.elapsed() > m_forgetAfterMs)
            forget(i);
    }
    if (m_clients.isEmpty())
        m_forgetTimer->stop();
}

void OscServer::markChanged(Control *control)
{
    if (!m_thread || m_targets.isEmpty())
        return;
    // A control that changes several times before a flush is sent once, with the value it has at
    // the flush.
    if (!m_changed.contains(control))
        m_changed.append(control);
    // A change after a quiet spell goes at once; those that follow within
    // kFeedbackIntervalMs wait for the timer and go together.
    if (!m_feedbackTimer->isActive())
        flushFeedback();
}

void OscServer::flushFeedback()
{
    if (!m_thread || m_targets.isEmpty()) {
        m_changed.clear();
        return;
    }
    const RemoteModule *module = m_shared->module;
    QList<QByteArray> packets;
    // What exceeds kMaxFeedbackPerFlush stays in m_changed, in order of change, for the next turn
    // of the timer.
    while (!m_changed.isEmpty() && packets.size() < kMaxFeedbackPerFlush) {
        Control *control = m_changed.takeFirst();
        const int value = control->value();
        const QByteArray address = remotemessage::oscAddress(control->name());
        std::size_t size = 0;
        void *bytes = nullptr;
        if (control->kind() == Control::Kind::Level) {
            const int span = control->maximum() - control->minimum();
            // A level is sent as a fraction from 0 at its bottom to 1 at its top, whichever end
            // the bottom is. With a range of 0 to 255, the value 51 gives 51 / 255 = 0.2 when the
            // bottom is 0, and 204 / 255 = 0.8 when it is 255.
            const int fromBottom = control->bottomValue() == control->minimum() ? value - control->minimum()
                                                                                : control->maximum() - value;
            bytes = module->encodeOscMessage(address.constData(), 'f', 0,
                                             span > 0 ? float(fromBottom) / float(span) : 0.0f, &size);
        } else {
            bytes = module->encodeOscMessage(address.constData(), 'i', value, 0.0f, &size);
        }
        if (!bytes)
            continue;
        packets.append(QByteArray(static_cast<const char *>(bytes), qsizetype(size)));
        module->freeBytes(bytes);
    }
    Link *link = m_link;
    const QList<Peer> to = m_targets;
    // Packets and targets are captured by value, since the Link sends them later on its own
    // thread.
    if (!packets.isEmpty())
        QMetaObject::invokeMethod(link, [link, packets, to] { link->send(packets, to); }, Qt::QueuedConnection);
    // The timer starts even when nothing is left over. If it then fires with no change collected,
    // it is not started again, and the next change goes out at once.
    if (!packets.isEmpty() || !m_changed.isEmpty())
        m_feedbackTimer->start();   // the next ones no sooner than kFeedbackIntervalMs
}

} // namespace jdl
