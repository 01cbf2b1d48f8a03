#pragma once

#include "core/controlregistry.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

class QTimer;
class QUdpSocket;

namespace jdl {

// OSC over UDP: one address per control of the registry
// (remotemessage::oscAddress(): "/jdl/fader/3", "/jdl/bouton/7"), and the
// value of every control sent back, at the same address, to each client
// that spoke to it lately and to the targets the user added, so that a
// show-control tool's buttons light. A level goes back as f (0..1 along its
// travel), every other control as i.
//
// Messages are decoded by liblo and checked whole (remotemessage::
// parseOscPacket()); a malformed, unknown or out-of-range one is ignored
// and counted, never acted on. Each client may send kMaxMessagesPerSecond,
// the rest is dropped and counted. Each client is a source of its own
// (ControlSource::remote("osc", "host:port")): its holds go when it is
// forgotten (silent kForgetAfterMs) or the server stops.
//
// Lives on the GUI thread, as the registry does; reading is bounded per
// turn of the event loop, so a flood cannot hold the window or the lamps.
class OscServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxClients = 16;
    static constexpr int kMaxTargets = 8;
    static constexpr int kMaxMessagesPerSecond = 1000;
    static constexpr int kMaxDatagramsPerTurn = 256;
    static constexpr int kForgetAfterMs = 10 * 60 * 1000;
    // While datagrams come, the socket is looked at again after this even
    // without a readyRead(): under a flood from several senders Qt's read
    // notification can stay off with datagrams waiting.
    static constexpr int kRecheckMs = 10;

    struct Counts {
        quint64 received = 0;   // datagrams read
        quint64 acted = 0;      // valid messages done
        quint64 ignored = 0;    // malformed, unknown or out of range
        quint64 dropped = 0;    // over a client's rate
    };
    struct Peer {
        QHostAddress address;
        quint16 port = 0;
        QString text() const;   // "host:port"
    };

    explicit OscServer(ControlRegistry &registry, QObject *parent = nullptr);
    ~OscServer() override;

    // Listens on address:port (port 0: any free port); false with error
    // set (in French) when the port cannot be had.
    bool start(const QHostAddress &address, quint16 port, QString *error = nullptr);
    void stop();
    bool isRunning() const;
    quint16 port() const;

    // Where feedback also goes, whoever speaks ("host:port" each; the
    // texts that are not an address and a port are skipped).
    void setTargets(const QStringList &targets);
    static std::optional<Peer> parsePeer(const QString &text);
    QList<Peer> clients() const;
    Counts counts() const { return m_counts; }

signals:
    void countsChanged();

private:
    struct Client {
        Peer peer;
        QElapsedTimer lastSeen;
        qint64 windowStartMs = 0;
        int inWindow = 0;
    };
    void readPending();
    Client *clientFor(const QHostAddress &address, quint16 port);
    void forgetSilentClients();
    void sendFeedback(Control *control, int value);

    ControlRegistry &m_registry;
    QUdpSocket *m_socket = nullptr;
    QList<Client> m_clients;
    QList<Peer> m_targets;
    QElapsedTimer m_clock;
    QTimer *m_recheck = nullptr;
    Counts m_counts;
};

} // namespace jdl
