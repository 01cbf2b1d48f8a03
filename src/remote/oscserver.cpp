#include "remote/oscserver.h"

#include "remote/remotecommand.h"

#include <QNetworkProxy>
#include <QTimer>
#include <QUdpSocket>

#include <lo/lo.h>

#include <optional>

namespace jdl {

QString OscServer::Peer::text() const
{
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
        ? QLatin1Char('[') + address.toString() + QLatin1Char(']') : address.toString();
    return host + QLatin1Char(':') + QString::number(port);
}

OscServer::OscServer(ControlRegistry &registry, QObject *parent)
    : QObject(parent)
    , m_registry(registry)
{
    m_clock.start();
    m_recheck = new QTimer(this);
    m_recheck->setSingleShot(true);
    m_recheck->setInterval(kRecheckMs);
    connect(m_recheck, &QTimer::timeout, this, &OscServer::readPending);
    connect(&m_registry, &ControlRegistry::valueChanged, this, &OscServer::sendFeedback);
}

OscServer::~OscServer()
{
    stop();
}

bool OscServer::start(const QHostAddress &address, quint16 port, QString *error)
{
    stop();
    auto *socket = new QUdpSocket(this);
    socket->setProxy(QNetworkProxy::NoProxy);   // and no proxy lookup thread
    if (!socket->bind(address, port)) {
        if (error)
            *error = QStringLiteral("OSC : le port %1 de %2 ne peut être ouvert (%3)")
                         .arg(port).arg(address.toString(), socket->errorString());
        delete socket;
        return false;
    }
    m_socket = socket;
    connect(m_socket, &QUdpSocket::readyRead, this, &OscServer::readPending);
    return true;
}

void OscServer::stop()
{
    if (!m_socket)
        return;
    m_recheck->stop();
    delete m_socket;
    m_socket = nullptr;
    for (const Client &c : std::as_const(m_clients))
        m_registry.releaseSource(ControlSource::remote(QStringLiteral("osc"), c.peer.text()));
    m_clients.clear();
}

bool OscServer::isRunning() const
{
    return m_socket != nullptr;
}

quint16 OscServer::port() const
{
    return m_socket ? m_socket->localPort() : 0;
}

std::optional<OscServer::Peer> OscServer::parsePeer(const QString &text)
{
    const QString t = text.trimmed();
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
        if (const auto peer = parsePeer(t))
            m_targets.append(*peer);
    }
}

QList<OscServer::Peer> OscServer::clients() const
{
    QList<Peer> out;
    for (const Client &c : m_clients)
        out.append(c.peer);
    return out;
}

OscServer::Client *OscServer::clientFor(const QHostAddress &address, quint16 port)
{
    for (Client &c : m_clients) {
        if (c.peer.port == port && c.peer.address.isEqual(address, QHostAddress::TolerantConversion))
            return &c;
    }
    forgetSilentClients();
    if (m_clients.size() >= kMaxClients) {
        // The longest silent goes.
        int oldest = 0;
        for (int i = 1; i < m_clients.size(); ++i) {
            if (m_clients.at(i).lastSeen.elapsed() > m_clients.at(oldest).lastSeen.elapsed())
                oldest = i;
        }
        m_registry.releaseSource(ControlSource::remote(QStringLiteral("osc"), m_clients.at(oldest).peer.text()));
        m_clients.removeAt(oldest);
    }
    Client c;
    c.peer = Peer{address, port};
    c.lastSeen.start();
    c.windowStartMs = m_clock.elapsed();
    m_clients.append(c);
    return &m_clients.last();
}

void OscServer::forgetSilentClients()
{
    for (int i = m_clients.size() - 1; i >= 0; --i) {
        if (m_clients.at(i).lastSeen.elapsed() > kForgetAfterMs) {
            m_registry.releaseSource(ControlSource::remote(QStringLiteral("osc"), m_clients.at(i).peer.text()));
            m_clients.removeAt(i);
        }
    }
}

void OscServer::readPending()
{
    if (!m_socket)
        return;
    const Counts before = m_counts;
    QByteArray datagram;
    for (int n = 0; n < kMaxDatagramsPerTurn && m_socket->hasPendingDatagrams(); ++n) {
        const qint64 size = m_socket->pendingDatagramSize();
        datagram.resize(qBound<qint64>(qint64(1), size, qint64(65536)));
        QHostAddress from;
        quint16 fromPort = 0;
        const qint64 got = m_socket->readDatagram(datagram.data(), datagram.size(), &from, &fromPort);
        if (got < 0)
            break;
        ++m_counts.received;
        const std::optional<RemoteCommand> command
            = remotemessage::parseOscPacket(datagram.constData(), std::size_t(got), m_registry);
        if (!command) {
            // A sender is remembered (and sent feedback) only once it said
            // something valid: a flood of junk from forged addresses gets
            // nothing back.
            ++m_counts.ignored;
            continue;
        }
        Client *client = clientFor(from, fromPort);
        const qint64 now = m_clock.elapsed();
        if (now - client->windowStartMs >= 1000) {
            client->windowStartMs = now;
            client->inWindow = 0;
        }
        if (++client->inWindow > kMaxMessagesPerSecond) {
            ++m_counts.dropped;
            continue;
        }
        client->lastSeen.restart();
        ++m_counts.acted;
        command->apply(ControlSource::remote(QStringLiteral("osc"), client->peer.text()));
        if (!m_socket)
            return;   // stopped by what it did
    }
    // What is left waits for the next turn, after the other events.
    if (m_socket->hasPendingDatagrams())
        QTimer::singleShot(0, this, &OscServer::readPending);
    if (m_counts.received != before.received) {
        m_recheck->start();
        emit countsChanged();
    }
}

void OscServer::sendFeedback(Control *control, int value)
{
    if (!m_socket || (m_clients.isEmpty() && m_targets.isEmpty()))
        return;
    lo_message message = lo_message_new();
    if (!message)
        return;
    if (control->kind() == Control::Kind::Level) {
        const int span = control->maximum() - control->minimum();
        const int fromBottom = control->bottomValue() == control->minimum() ? value - control->minimum()
                                                                            : control->maximum() - value;
        lo_message_add_float(message, span > 0 ? float(fromBottom) / float(span) : 0.0f);
    } else {
        lo_message_add_int32(message, value);
    }
    const QByteArray address = remotemessage::oscAddress(control->name());
    std::size_t size = 0;
    void *bytes = lo_message_serialise(message, address.constData(), nullptr, &size);
    lo_message_free(message);
    if (!bytes)
        return;
    const QByteArray packet(static_cast<const char *>(bytes), qsizetype(size));
    std::free(bytes);
    for (const Client &c : std::as_const(m_clients))
        m_socket->writeDatagram(packet, c.peer.address, c.peer.port);
    for (const Peer &t : std::as_const(m_targets))
        m_socket->writeDatagram(packet, t.address, t.port);
}

} // namespace jdl
