#pragma once

#include "core/controlregistry.h"
#include "remote/badtokenthrottle.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <memory>

class QHttpServer;
class QWebSocket;

namespace jdl {

class ConsoleStatus;

// The web remote: the console serves its own page (built into the program)
// and a WebSocket over which each paired page plays the registry's
// controls and hears what every control does.
//
// Pairing: no page, no WebSocket and no control without the token, which
// is compared in constant time; a WebSocket's Origin must be the console's
// own address; repeated wrong tokens from one address are paused
// (BadTokenThrottle). Bounded: kMaxPages pages at once, messages of
// remotemessage::kMaxWebMessageBytes, kMaxMessagesPerSecond from a page
// (more are dropped; a page that keeps on is cut).
//
// Feedback: every change of a control reaches every page within a frame,
// gathered over kFeedbackIntervalMs into one message.
//
// GUI thread, as the registry.
class WebRemote : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxPages = 16;
    static constexpr int kMaxMessagesPerSecond = 120;
    static constexpr int kFeedbackIntervalMs = 16;
    static constexpr int kMaxFrameBytes = 4096;

    struct Page {
        int id = 0;
        QString peer;          // "address:port"
        QDateTime since;
    };
    struct Counts {
        quint64 refused = 0;     // requests and sockets turned away
        quint64 acted = 0;       // valid messages done
        quint64 ignored = 0;     // invalid messages
        quint64 dropped = 0;     // over a page's rate
        quint64 broadcasts = 0;  // messages sent to every page (values, status)
    };

    WebRemote(ControlRegistry &registry, ConsoleStatus *status = nullptr, QObject *parent = nullptr);
    ~WebRemote() override;

    // Listens on address:port (port 0: any free port) with token; false
    // with error set (in French) when it cannot.
    bool start(const QHostAddress &address, quint16 port, const QByteArray &token, QString *error = nullptr);
    void stop();
    bool isRunning() const { return m_http != nullptr; }
    quint16 port() const { return m_port; }
    QHostAddress address() const { return m_address; }
    // The page's address with the token, as the QR code gives it.
    QString pageUrl() const;

    // A new token: every page is cut, the old token opens nothing.
    void setToken(const QByteArray &token);
    QList<Page> pages() const;
    void cutPage(int id);
    void cutAll();
    Counts counts() const { return m_counts; }

signals:
    void pagesChanged();

private:
    struct Connection {
        int id = 0;
        QWebSocket *socket = nullptr;
        QDateTime since;
        qint64 windowStartMs = 0;
        int inWindow = 0;
        int overWindows = 0;
    };
    QByteArray pageFor(const QByteArray &token, const QHostAddress &peer, int *status);
    void takeSockets();
    void admit(QWebSocket *socket);
    bool tokenOf(const QUrl &url, const QHostAddress &peer);
    void receive(Connection &c, const QString &text);
    void remove(int id);
    QByteArray controlsMessage() const;
    QByteArray statusMessage() const;
    void noteValue(Control *control, int value);
    void flush();
    void broadcast(const QByteArray &message);
    bool originAllowed(const QString &origin) const;

    ControlRegistry &m_registry;
    QPointer<ConsoleStatus> m_status;
    std::unique_ptr<QHttpServer> m_http;
    QHostAddress m_address;
    quint16 m_port = 0;
    QByteArray m_token;
    BadTokenThrottle m_throttle;
    QElapsedTimer m_clock;
    QList<Connection> m_connections;
    int m_nextId = 1;
    QHash<Control *, int> m_pending;
    bool m_statusPending = false;
    QTimer m_flush;
    Counts m_counts;
};

} // namespace jdl
