#pragma once

#include "core/controlregistry.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QThread;
class QTimer;

namespace jdl {

// OSC over UDP: one address per control of the registry
// (remotemessage::oscAddress(): "/jdl/fader/3", "/jdl/bouton/7"), OSC 1.0
// bundles (their messages done at once, in order, whatever their time tag)
// and address patterns (liblo's lo_pattern_match(): "/jdl/fader/*" moves
// the eight faders). The value of every control goes back, at the same
// address, to the targets the user listed, and to them alone: a datagram's
// sender can be forged, so no datagram makes the console send anything to
// where it claims to come from. A level goes back as f (0..1 along its
// travel), every other control as i. A change after a quiet spell goes at
// once; then what changes goes at most kMaxFeedbackPerFlush controls every
// kFeedbackIntervalMs, the latest value of each.
//
// A datagram from a host out of the allowed list (when there is one) is
// refused and counted. A message is checked whole (remotemessage::
// parseOscMessage()); a malformed, unknown or out-of-range one is ignored
// and counted, never acted on. Each host may send kMaxMessagesPerSecond,
// the rest is dropped and counted.
//
// A host is a source of its own (ControlSource::remote("osc", host)),
// whatever port each datagram comes from (oscsend takes a new one each
// time): a hold it pressed is let go by its "i 0" from any port, by its
// silence (kForgetAfterMs without a valid message) or when the server
// stops.
//
// The socket is read and written on a thread of its own ("jdl-osc"), which
// reads whatever arrives, splits bundles and expands patterns; the messages
// wait for the registry's thread in a queue of kMaxQueued messages and
// kMaxQueuedBytes, what does not fit is dropped and counted, and each turn
// of that thread's event loop does at most kMaxMessagesPerTurn of them, so
// a flood can hold neither the window nor the lamps nor OSC itself.
class OscServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxClients = 16;
    static constexpr int kMaxTargets = 8;
    static constexpr int kMaxAllowedHosts = 32;
    static constexpr int kMaxMessagesPerSecond = 1000;
    static constexpr int kMaxQueued = 2048;
    static constexpr qsizetype kMaxQueuedBytes = 1024 * 1024;
    static constexpr int kMaxMessagesPerTurn = 256;
    static constexpr int kForgetAfterMs = 30 * 1000;
    static constexpr int kFeedbackIntervalMs = 25;
    static constexpr int kMaxFeedbackPerFlush = 12;
    // An address pattern longer than this, or with more '*' and '{' than
    // kMaxPatternWildcards, is ignored: liblo's matching grows fast with them.
    static constexpr int kMaxPatternBytes = 128;
    static constexpr int kMaxPatternWildcards = 4;
    static constexpr int kMaxBundleDepth = 8;
    static constexpr int kStopWaitMs = 3000;

    // Messages: a datagram that is not a bundle is one, a bundle is the
    // messages it holds (a malformed bundle is one, ignored).
    struct Counts {
        quint64 received = 0;   // messages read
        quint64 acted = 0;      // valid messages done
        quint64 ignored = 0;    // malformed, unknown or out of range
        quint64 dropped = 0;    // over a host's rate, or more than can wait
        quint64 refused = 0;    // from a host out of the allowed list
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

    // Where feedback goes ("host:port" each; the texts that are not an
    // address and a port are skipped; at most kMaxTargets).
    void setTargets(const QStringList &targets);
    static std::optional<Peer> parsePeer(const QString &text);
    // The hosts that may drive the console (at most kMaxAllowedHosts); an
    // empty list lets any host.
    void setAllowedHosts(const QList<QHostAddress> &hosts);
    QList<QHostAddress> allowedHosts() const;
    // The hosts that said something valid lately, each with the port it
    // last spoke from.
    QList<Peer> clients() const;
    Counts counts() const;
    // How long a silent host's holds last (kForgetAfterMs unless changed).
    void setForgetAfterMs(int ms);

    // The text a host's source is named by ("127.0.0.1", "::1").
    static QString hostText(const QHostAddress &address);

signals:
    void countsChanged();

private:
    struct Client {
        QHostAddress host;
        quint16 lastPort = 0;
        QElapsedTimer lastSeen;
    };
    struct Shared;
    class Link;

    void drainQueue();
    void noteClient(const QHostAddress &host, quint16 port);
    void forgetSilentClients();
    void forget(int index);
    void markChanged(Control *control);
    void flushFeedback();

    ControlRegistry &m_registry;
    std::shared_ptr<Shared> m_shared;
    QThread *m_thread = nullptr;
    Link *m_link = nullptr;
    quint16 m_port = 0;
    QList<Client> m_clients;
    QList<Peer> m_targets;
    QList<Control *> m_changed;
    QTimer *m_forgetTimer = nullptr;
    QTimer *m_feedbackTimer = nullptr;
    int m_forgetAfterMs = kForgetAfterMs;
};

} // namespace jdl
