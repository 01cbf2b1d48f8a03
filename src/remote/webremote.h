#pragma once

#include "core/controlregistry.h"
#include "remote/badtokenthrottle.h"
#include "remote/weblistener.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

namespace jdl {

class ConsoleStatus;

// The web remote: the console serves its own page (built into the program)
// and a WebSocket over which each paired page plays the registry's
// controls and hears what every control does.
//
// Network: WebListener reads and checks every connection before the remote
// sees a request head (bounded memory, time and count, the standards).
// Only requests for the console's own names are answered (Host, and a
// WebSocket's Origin): its addresses, the loopback names when it listens
// on the loopback, the machine's name and <name>.local, and the names the
// user gives (setAllowedHostNames()); any other answers 421.
//
// Pairing: no page, no WebSocket and no control without the token, which
// is compared in constant time; repeated wrong tokens are paused, from one
// address and across all (BadTokenThrottle): while paused, the page answers
// 429 and says when it tries again, a WebSocket closes with 1013 and the
// seconds to wait, and the page tries again by itself; a wrong token
// closes it with 1008 (the page stops: an old QR code). A token shorter
// than kMinTokenLength is not served (isAcceptableToken()). Bounded:
// kMaxPages pages at once, messages of remotemessage::kMaxWebMessageBytes,
// kMaxMessagesPerSecond from a page (more are dropped; a page that keeps
// on is cut).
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
    // As long as the tokens the console draws (32 random bytes).
    static constexpr int kMinTokenLength = 43;

    // Whether a token may pair a page: at least kMinTokenLength letters,
    // digits, '-' or '_' (a token typed by hand in the file may be less).
    static bool isAcceptableToken(const QByteArray &token);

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
    bool isRunning() const { return m_listener.isListening(); }
    quint16 port() const { return m_port; }
    QHostAddress address() const { return m_address; }
    // The page's address with the token, as the QR code gives it.
    QString pageUrl() const;

    // A new token: every page is cut, the old token opens nothing (nor
    // does one that is not acceptable: false then).
    bool setToken(const QByteArray &token);
    // Names beside the console's own addresses under which it answers
    // (a name the user gave the machine in a local DNS, say).
    void setAllowedHostNames(const QStringList &names);
    QStringList allowedHostNames() const { return m_userHostNames; }
    // Whether a Host header (name or address, and port) is the console's.
    bool isOwnHost(const QByteArray &host) const;
    WebListener &listener() { return m_listener; }
    QList<Page> pages() const;
    void cutPage(int id);
    void cutAll();
    Counts counts() const { return m_counts; }

signals:
    void pagesChanged();

private:
    struct Connection {
        int id = 0;
        QString peer;
        QDateTime since;
        qint64 windowStartMs = 0;
        int inWindow = 0;
        int overWindows = 0;
    };
    HttpAnswer answerRequest(const HttpRequestHead &head, const QHostAddress &peer);
    WebListener::Upgrade answerOpening(const HttpRequestHead &head, const QHostAddress &peer);
    void admit(int id);
    void receive(Connection &c, const QByteArray &text);
    void refreshOwnNames() const;
    void remove(int id);
    QByteArray controlsMessage() const;
    QByteArray statusMessage() const;
    void noteValue(Control *control, int value);
    void flush();
    void broadcast(const QByteArray &message);
    bool originAllowed(const QByteArray &origin) const;

    ControlRegistry &m_registry;
    QPointer<ConsoleStatus> m_status;
    WebListener m_listener;
    QStringList m_userHostNames;
    mutable QSet<QString> m_ownNames;
    mutable qint64 m_ownNamesAtMs = -1;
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
