#include "remote/webremote.h"

#include "remote/consolestatus.h"
#include "remote/remotecommand.h"
#include "remote/remotesettings.h"

#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QUrlQuery>
#include <QWebSocket>

#include <cmath>

namespace jdl {

namespace {

const char *kindName(Control::Kind kind)
{
    switch (kind) {
    case Control::Kind::Level: return "level";
    case Control::Kind::Choice: return "choice";
    case Control::Kind::Press: return "press";
    case Control::Kind::Toggle: return "toggle";
    case Control::Kind::Hold: return "hold";
    }
    return "press";
}

ControlSource pageSource(int id)
{
    return ControlSource::remote(QStringLiteral("web"), QString::number(id));
}

QString hostInUrl(const QHostAddress &address)
{
    return address.protocol() == QAbstractSocket::IPv6Protocol ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                                                               : address.toString();
}

} // namespace

WebRemote::WebRemote(ControlRegistry &registry, ConsoleStatus *status, QObject *parent)
    : QObject(parent)
    , m_registry(registry)
    , m_status(status)
{
    m_clock.start();
    m_flush.setSingleShot(true);
    m_flush.setInterval(kFeedbackIntervalMs);
    m_flush.setTimerType(Qt::PreciseTimer);
    connect(&m_flush, &QTimer::timeout, this, &WebRemote::flush);
    connect(&m_registry, &ControlRegistry::valueChanged, this, &WebRemote::noteValue);
    if (status) {
        connect(status, &ConsoleStatus::changed, this, [this] {
            m_statusPending = true;
            if (!m_connections.isEmpty() && !m_flush.isActive())
                m_flush.start();
        });
    }
}

WebRemote::~WebRemote()
{
    stop();
}

bool WebRemote::start(const QHostAddress &address, quint16 port, const QByteArray &token, QString *error)
{
    stop();
    if (token.isEmpty()) {
        if (error)
            *error = QStringLiteral("Télécommande : pas de jeton d'appairage");
        return false;
    }
    m_token = token;
    auto http = std::make_unique<QHttpServer>();
    http->route(QStringLiteral("/"), [this](const QHttpServerRequest &request) {
        int status = 200;
        QByteArray body = pageFor(request.query().queryItemValue(QStringLiteral("t")).toUtf8(),
                                  request.remoteAddress(), &status);
        QHttpServerResponse response(QByteArrayLiteral("text/html; charset=utf-8"), body,
                                     static_cast<QHttpServerResponse::StatusCode>(status));
        // The token is in the address: it never goes further, nor stays
        // in a cache; the page runs nowhere else.
        response.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
        response.setHeader(QByteArrayLiteral("Referrer-Policy"), QByteArrayLiteral("no-referrer"));
        response.setHeader(QByteArrayLiteral("X-Frame-Options"), QByteArrayLiteral("DENY"));
        response.setHeader(QByteArrayLiteral("Content-Security-Policy"),
                           QByteArrayLiteral("default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                                             "connect-src 'self'; img-src data:; frame-ancestors 'none'"));
        return response;
    });
    // Qt 6.4 upgrades a WebSocket only on a path whose route takes it and
    // writes nothing back; the socket is then checked in admit().
    http->route(QStringLiteral("/ws"), [](const QHttpServerRequest &, QHttpServerResponder &&) {});
    connect(http.get(), &QHttpServer::newWebSocketConnection, this, &WebRemote::takeSockets);
    // A listening socket needs no proxy: asking for the system's would
    // start Qt's proxy lookup thread (unnamed) for nothing.
    auto tcp = std::make_unique<QTcpServer>();
    tcp->setProxy(QNetworkProxy::NoProxy);
    const quint16 got = tcp->listen(address, port) ? tcp->serverPort() : 0;
    if (got != 0)
        http->bind(tcp.release());
    if (got == 0) {
        if (error)
            *error = QStringLiteral("Télécommande : le port %1 de %2 ne peut être ouvert").arg(port).arg(address.toString());
        return false;
    }
    m_http = std::move(http);
    m_address = address;
    m_port = got;
    return true;
}

void WebRemote::stop()
{
    cutAll();
    if (m_http) {
        for (QTcpServer *server : m_http->servers())
            server->close();
        m_http.reset();
    }
    m_port = 0;
}

QString WebRemote::pageUrl() const
{
    if (!isRunning())
        return QString();
    return QStringLiteral("http://%1:%2/?t=%3").arg(hostInUrl(m_address)).arg(m_port).arg(QString::fromLatin1(m_token));
}

void WebRemote::setToken(const QByteArray &token)
{
    m_token = token;
    cutAll();
}

QList<WebRemote::Page> WebRemote::pages() const
{
    QList<Page> out;
    for (const Connection &c : m_connections)
        out.append({c.id, QStringLiteral("%1:%2").arg(c.socket->peerAddress().toString()).arg(c.socket->peerPort()), c.since});
    return out;
}

QByteArray WebRemote::pageFor(const QByteArray &token, const QHostAddress &peer, int *status)
{
    const qint64 now = m_clock.elapsed();
    if (m_throttle.isPaused(peer, now)) {
        ++m_counts.refused;
        *status = 429;
        return QByteArrayLiteral("<!doctype html><meta charset=utf-8><title>Jeu de lumière</title>"
                                 "<p>Trop d'essais : attendez un peu.</p>");
    }
    if (!RemoteSettings::sameToken(token, m_token)) {
        m_throttle.noteWrong(peer, now);
        ++m_counts.refused;
        *status = 403;
        return QByteArrayLiteral("<!doctype html><meta charset=utf-8><title>Jeu de lumière</title>"
                                 "<p>Ouvrez l'adresse complète que montre la console (code QR).</p>");
    }
    m_throttle.noteRight(peer);
    QFile page(QStringLiteral(":/remote/index.html"));
    if (!page.open(QIODevice::ReadOnly)) {
        *status = 500;
        return QByteArray();
    }
    *status = 200;
    return page.readAll();
}

bool WebRemote::originAllowed(const QString &origin) const
{
    const QString port = QString::number(m_port);
    if (origin == QStringLiteral("http://%1:%2").arg(hostInUrl(m_address), port))
        return true;
    return m_address.isLoopback()
        && (origin == QStringLiteral("http://localhost:") + port || origin == QStringLiteral("http://127.0.0.1:") + port);
}

void WebRemote::takeSockets()
{
    while (m_http && m_http->hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = m_http->nextPendingWebSocketConnection();
        if (socket)
            admit(socket.release());
    }
}

void WebRemote::admit(QWebSocket *socket)
{
    // Bounded before anything is read from it.
    socket->setParent(this);
    socket->setMaxAllowedIncomingFrameSize(kMaxFrameBytes);
    socket->setMaxAllowedIncomingMessageSize(remotemessage::kMaxWebMessageBytes);
    socket->setReadBufferSize(64 * 1024);
    const QHostAddress peer = socket->peerAddress();
    const qint64 now = m_clock.elapsed();
    bool ok = !m_throttle.isPaused(peer, now) && m_connections.size() < kMaxPages
        && socket->requestUrl().path() == QLatin1String("/ws") && originAllowed(socket->origin());
    if (ok) {
        const QByteArray token = QUrlQuery(socket->requestUrl()).queryItemValue(QStringLiteral("t")).toUtf8();
        ok = RemoteSettings::sameToken(token, m_token);
        if (ok)
            m_throttle.noteRight(peer);
        else
            m_throttle.noteWrong(peer, now);
    }
    if (!ok) {
        ++m_counts.refused;
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("refusé"));
        socket->abort();
        socket->deleteLater();
        return;
    }
    Connection c;
    c.id = m_nextId++;
    c.socket = socket;
    c.since = QDateTime::currentDateTime();
    c.windowStartMs = now;
    const int id = c.id;
    m_connections.append(c);
    connect(socket, &QWebSocket::textMessageReceived, this, [this, id](const QString &text) {
        for (Connection &conn : m_connections) {
            if (conn.id == id) {
                receive(conn, text);
                return;
            }
        }
    });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this] { ++m_counts.ignored; });
    connect(socket, &QWebSocket::disconnected, this, [this, id] { remove(id); });
    socket->sendTextMessage(QString::fromUtf8(controlsMessage()));
    emit pagesChanged();
}

void WebRemote::receive(Connection &c, const QString &text)
{
    const qint64 now = m_clock.elapsed();
    if (now - c.windowStartMs >= 1000) {
        c.overWindows = c.inWindow > kMaxMessagesPerSecond ? c.overWindows + 1 : 0;
        c.windowStartMs = now;
        c.inWindow = 0;
    }
    if (++c.inWindow > kMaxMessagesPerSecond) {
        ++m_counts.dropped;
        // A page that floods second after second is cut.
        if (c.overWindows >= 3)
            QTimer::singleShot(0, this, [this, id = c.id] { cutPage(id); });
        return;
    }
    const std::optional<RemoteCommand> command = remotemessage::parseWebMessage(text.toUtf8(), m_registry);
    if (!command) {
        ++m_counts.ignored;
        return;
    }
    ++m_counts.acted;
    command->apply(pageSource(c.id));
}

void WebRemote::remove(int id)
{
    for (int i = 0; i < m_connections.size(); ++i) {
        if (m_connections.at(i).id == id) {
            QWebSocket *socket = m_connections.at(i).socket;
            m_connections.removeAt(i);
            socket->disconnect(this);
            socket->deleteLater();
            m_registry.releaseSource(pageSource(id));
            emit pagesChanged();
            return;
        }
    }
}

void WebRemote::cutPage(int id)
{
    for (const Connection &c : std::as_const(m_connections)) {
        if (c.id == id) {
            QWebSocket *socket = c.socket;
            remove(id);
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("coupée par la console"));
            return;
        }
    }
}

void WebRemote::cutAll()
{
    while (!m_connections.isEmpty())
        cutPage(m_connections.first().id);
}

QByteArray WebRemote::controlsMessage() const
{
    QJsonArray controls;
    for (const Control *c : m_registry.controls()) {
        QJsonObject o{{QStringLiteral("n"), c->name()},
                      {QStringLiteral("c"), c->caption()},
                      {QStringLiteral("k"), QString::fromLatin1(kindName(c->kind()))},
                      {QStringLiteral("min"), c->minimum()},
                      {QStringLiteral("max"), c->maximum()},
                      {QStringLiteral("bottom"), c->bottomValue()},
                      {QStringLiteral("v"), c->value()}};
        if (c->kind() == Control::Kind::Choice)
            o.insert(QStringLiteral("choices"), QJsonArray::fromStringList(c->choices()));
        controls.append(o);
    }
    QJsonObject message{{QStringLiteral("t"), QStringLiteral("controls")}, {QStringLiteral("controls"), controls}};
    const QJsonObject status = QJsonDocument::fromJson(statusMessage()).object();
    message.insert(QStringLiteral("status"), status);
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

QByteArray WebRemote::statusMessage() const
{
    QJsonObject o{{QStringLiteral("t"), QStringLiteral("status")}};
    if (m_status) {
        o.insert(QStringLiteral("board"), m_status->boardPresent());
        const double t = m_status->temperature();
        o.insert(QStringLiteral("temp"), std::isfinite(t) ? QJsonValue(t) : QJsonValue());
        o.insert(QStringLiteral("bpm"), m_status->tempoBpm());
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

void WebRemote::noteValue(Control *control, int value)
{
    if (m_connections.isEmpty())
        return;
    m_pending.insert(control, value);
    if (!m_flush.isActive())
        m_flush.start();
}

void WebRemote::flush()
{
    if (!m_pending.isEmpty()) {
        QJsonObject values;
        for (auto it = m_pending.constBegin(); it != m_pending.constEnd(); ++it)
            values.insert(it.key()->name(), it.value());
        m_pending.clear();
        broadcast(QJsonDocument(QJsonObject{{QStringLiteral("t"), QStringLiteral("values")},
                                            {QStringLiteral("v"), values}})
                      .toJson(QJsonDocument::Compact));
    }
    if (m_statusPending) {
        m_statusPending = false;
        broadcast(statusMessage());
    }
}

void WebRemote::broadcast(const QByteArray &message)
{
    ++m_counts.broadcasts;
    const QString text = QString::fromUtf8(message);
    for (const Connection &c : std::as_const(m_connections))
        c.socket->sendTextMessage(text);
}

} // namespace jdl
