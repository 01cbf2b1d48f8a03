#pragma once

#include "remote/httprequesthead.h"
#include "remote/websocketframes.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;

namespace jdl {

// What the web remote answers to one plain request.
struct HttpAnswer
{
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool close = false;   // close the connection once it is written
};

// The web remote's door on the network, built to face strangers: it
// listens, accepts and reads every connection itself, and hands on only a
// request head it has read whole and checked, and then the messages of a
// WebSocket the remote let open.
//
//   - Nothing is held beyond a bound: a head of HttpRequestHead::kMaxHeadBytes
//     (an endless address answers 414, endless headers 431), no body at all
//     (413 at once: the remote never needs one), a frame and a message of
//     the sizes given, kMaxQueuedBytes waiting to be sent to a peer that
//     does not read.
//   - Time: a whole head within headTimeoutMs of the connection (or of the
//     last answer on a kept-alive one, keepAliveIdleMs), else it is closed;
//     a closing connection is let go after kClosingMs.
//   - Count: maxPerAddress connections from one address, and in all the
//     least of maxConnections and the descriptor limit less
//     kReservedDescriptors (room for the console's files and devices). When
//     all are taken, the oldest connection waiting for a request head
//     (a stranger's, or an idle kept-alive one) makes room for the newcomer. When the process has no descriptor left, a
//     spare one accepts and closes the newcomer, and accepting pauses a
//     moment: the loop never spins on a full backlog.
//   - The standards: HEAD answered without a body; HTTP/1.0 and
//     "Connection: close" closed after the answer; "X-Content-Type-Options:
//     nosniff" on every answer; a client frame that is not masked, or any
//     other fault of RFC 6455, closes the WebSocket with its code.
//
// GUI thread; it starts no thread. The work of one wake is bounded.
class WebListener : public QObject
{
    Q_OBJECT
public:
    static constexpr int kReservedDescriptors = 256;
    static constexpr int kClosingMs = 1000;
    static constexpr int kMaxQueuedBytes = 1 << 20;

    struct Limits {
        int maxConnections = 256;
        int maxPerAddress = 32;
        int headTimeoutMs = 5000;
        int keepAliveIdleMs = 5000;
        int maxFrameBytes = 4096;
        int maxMessageBytes = 4096;
    };
    struct Counts {
        quint64 accepted = 0;
        quint64 overCap = 0;     // turned away at once: too many from one address or in all
        quint64 evicted = 0;     // closed to make room for a newcomer
        quint64 timedOut = 0;    // no whole head in time, or idle
        quint64 badHeads = 0;    // answered 4xx/5xx by the listener itself
        quint64 badFrames = 0;   // WebSockets closed for a fault of the peer's
    };
    // The remote's answer to a WebSocket opening: open it, or refuse it
    // with an HTTP answer, or open it only to close it at once with a code
    // and a reason the page reads.
    struct Upgrade {
        bool open = false;
        HttpAnswer refusal;
        quint16 closeCode = 0;
        QByteArray closeReason;
    };

    explicit WebListener(QObject *parent = nullptr);
    ~WebListener() override;

    void setLimits(const Limits &limits) { m_limits = limits; }
    Limits limits() const { return m_limits; }
    // The checked heads go to these; each is called on the GUI thread and
    // may call back into the listener.
    void setRequestHandler(std::function<HttpAnswer(const HttpRequestHead &, const QHostAddress &)> handler)
    {
        m_onRequest = std::move(handler);
    }
    void setUpgradeHandler(std::function<Upgrade(const HttpRequestHead &, const QHostAddress &)> handler)
    {
        m_onUpgrade = std::move(handler);
    }

    // Listens on address:port (0: any free port); false with error in French.
    bool listen(const QHostAddress &address, quint16 port, QString *error = nullptr);
    // Stops listening and closes every connection at once.
    void close();
    bool isListening() const { return m_fd >= 0; }
    quint16 port() const { return m_port; }
    int connectionCount() const { return int(m_connections.size()); }
    // The cap in all, as the descriptor limit allowed when listening began.
    int maxConnections() const { return m_maxConnections; }
    Counts counts() const { return m_counts; }

    // On an open WebSocket.
    void sendText(int id, const QByteArray &utf8);
    void closeSocket(int id, quint16 code, const QByteArray &reason);
    QHostAddress peerAddress(int id) const;
    quint16 peerPort(int id) const;

signals:
    void socketOpened(int id);
    void textReceived(int id, const QByteArray &utf8);
    void binaryReceived(int id);
    // An open WebSocket is no more (either side closed it, or a fault).
    void socketClosed(int id);

private:
    enum class State { Head, Open, Closing };
    struct Connection;

    void acceptAll();
    void pauseAccepting();
    void admit(int fd, const QHostAddress &peer, quint16 peerPort);
    Connection *find(int id) const;
    void readable(int id);
    void writable(int id);
    void readHead(int id);
    void processHeads(int id);
    void handle(int id, const HttpRequestHead &head);
    void answer(int id, const HttpRequestHead *head, const HttpAnswer &answer);
    void open(int id, const HttpRequestHead &head, const Upgrade &verdict);
    void readFrames(int id);
    bool pump(int id, const char *data, int size);
    void drain(int id);
    void queue(Connection *c, const QByteArray &bytes);
    void startClosing(Connection *c);
    void leaveOpen(Connection *c);
    void drop(int id);
    void sweep();

    Limits m_limits;
    int m_maxConnections = 0;
    std::function<HttpAnswer(const HttpRequestHead &, const QHostAddress &)> m_onRequest;
    std::function<Upgrade(const HttpRequestHead &, const QHostAddress &)> m_onUpgrade;
    int m_fd = -1;
    int m_spare = -1;
    quint16 m_port = 0;
    QSocketNotifier *m_acceptNotifier = nullptr;
    QTimer m_resume;
    QTimer m_sweep;
    QElapsedTimer m_clock;
    std::map<int, std::unique_ptr<Connection>> m_connections;
    QHash<QString, int> m_perAddress;
    int m_nextId = 1;
    Counts m_counts;
};

} // namespace jdl
