/*
 * Serves the remote's page over HTTP and keeps the WebSockets of the pages in step with the
 * control registry. A request or an opening passes through the same gates, the host name first and
 * the pairing token last, before the page is handed out or the socket opens. An admitted page
 * first gets the whole state, then batched changes; what it sends is parsed, rate-limited and
 * applied under a source of its own. When the page goes, that source is released. The list of
 * connections is the shared state: a page that is not in it is neither heard nor written to.
 */
#include "remote/webremote.h"

#include "remote/consolestatus.h"
#include "remote/remotecommand.h"
#include "remote/remotesettings.h"

#include <QFile>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>

#include <cmath>

namespace jdl {

namespace {

// These words go to the page as "k" in the controls message, so changing one means changing the
// page's script too. The return after the switch covers a value outside the enumeration.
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

// Commands are applied under this source and released under it in remove(), so both must build it
// from the same id. The id also keeps two pages apart: releasing one leaves what the other holds.
ControlSource pageSource(int id)
{
    return ControlSource::remote(QStringLiteral("web"), QString::number(id));
}

QString hostInUrl(const QHostAddress &address)
{
    return address.protocol() == QAbstractSocket::IPv6Protocol ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                                                               : address.toString();
}

// An address as a Host header names it: without brackets, scope or case.
QString nameOf(const QHostAddress &address)
{
    QHostAddress plain = address;
    plain.setScopeId(QString());
    bool isV4 = false;
    const quint32 v4 = plain.toIPv4Address(&isV4);
    return (isV4 ? QHostAddress(v4) : plain).toString().toLower();
}

// How often the machine's addresses are looked up again when a request
// names one the console did not know (the network changed).
constexpr qint64 kOwnNamesRefreshMs = 2000;

QByteArray shortPage(const QString &text, const QByteArray &extraHead = QByteArray())
{
    // The text goes into the HTML as it is, without escaping, so callers pass only wording of
    // their own. extraHead is markup placed in the head.
    return "<!doctype html><meta charset=utf-8>" + extraHead + "<title>Jeu de lumière</title><p>" + text.toUtf8() + "</p>";
}

HttpAnswer htmlAnswer(int status, const QByteArray &body)
{
    // The policy lets the page use only inline scripts and styles and data: images. A script,
    // style sheet or font kept in a file of its own would not load, so the page must stay in one
    // piece.
    HttpAnswer a;
    a.status = status;
    a.contentType = "text/html; charset=utf-8";
    a.body = body;
    // The token is in the address: it never goes further, nor stays in a
    // cache; the page runs nowhere else.
    a.headers = {
        {"Cache-Control", "no-store"},
        {"Referrer-Policy", "no-referrer"},
        {"X-Frame-Options", "DENY"},
        {"Content-Security-Policy", "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                                    "connect-src 'self'; img-src data:; frame-ancestors 'none'"},
    };
    return a;
}

HttpAnswer textAnswer(int status, const QString &text)
{
    HttpAnswer a;
    a.status = status;
    a.contentType = "text/plain; charset=utf-8";
    a.body = text.toUtf8() + '\n';
    // Plain-text answers end the connection unless the caller clears this again, as the 404 in
    // answerRequest() does.
    a.close = true;
    return a;
}

// The seconds to wait, whole and at least one.
qint64 secondsOf(qint64 ms)
{
    // Rounded up so that nobody is told to come back before the pause is over: 1001 ms gives 2 s,
    // 2000 ms stays 2 s, and 0 ms becomes 1 s.
    return qMax<qint64>(1, (ms + 999) / 1000);
}

HttpAnswer tooManyTries(qint64 waitMs)
{
    const QByteArray seconds = QByteArray::number(secondsOf(waitMs));
    // The page comes back by itself once the pause is over.
    HttpAnswer a = htmlAnswer(429, shortPage(QStringLiteral("Trop d'essais, nouvel essai dans %1 s").arg(secondsOf(waitMs)),
                                             "<meta http-equiv=refresh content=" + seconds + ">"));
    a.headers.append(qMakePair(QByteArray("Retry-After"), seconds));
    return a;
}

} // namespace

bool WebRemote::isAcceptableToken(const QByteArray &token)
{
    // Both bounds are inclusive. The characters allowed below need no escaping in a query, which
    // is why pageUrl() can put the token in the address as it stands.
    if (token.size() < kMinTokenLength || token.size() > 128)
        return false;
    for (const char c : token) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    }
    return true;
}

WebRemote::WebRemote(ControlRegistry &registry, ConsoleStatus *status, QObject *parent)
    : QObject(parent)
    , m_registry(registry)
    , m_status(status)
{
    m_clock.start();
    // The timer is single-shot and is started only when idle. The first change starts the wait and
    // later ones join it, so a control in constant motion cannot keep putting the sending off.
    m_flush.setSingleShot(true);
    m_flush.setInterval(kFeedbackIntervalMs);
    m_flush.setTimerType(Qt::PreciseTimer);
    connect(&m_flush, &QTimer::timeout, this, &WebRemote::flush);
    connect(&m_registry, &ControlRegistry::valueChanged, this, &WebRemote::noteValue);
    if (status) {
        connect(status, &ConsoleStatus::changed, this, [this] {
            // Noted even when no page is connected; it then goes out with the next flush, whatever
            // starts that one.
            m_statusPending = true;
            if (!m_connections.isEmpty() && !m_flush.isActive())
                m_flush.start();
        });
    }
    // Starts from the listener's own limits, so only the two sizes set here differ from its
    // defaults.
    WebListener::Limits limits = m_listener.limits();
    limits.maxFrameBytes = kMaxFrameBytes;
    limits.maxMessageBytes = remotemessage::kMaxWebMessageBytes;
    m_listener.setLimits(limits);
    m_listener.setRequestHandler([this](const HttpRequestHead &head, const QHostAddress &peer) {
        return answerRequest(head, peer);
    });
    m_listener.setUpgradeHandler([this](const HttpRequestHead &head, const QHostAddress &peer) {
        return answerOpening(head, peer);
    });
    connect(&m_listener, &WebListener::socketOpened, this, &WebRemote::admit);
    connect(&m_listener, &WebListener::textReceived, this, [this](int id, const QByteArray &text) {
        // Text for an id no longer in the list, such as a page just cut, is dropped. The loop is
        // left right after receive(), because the command applied there may have changed the list.
        for (Connection &conn : m_connections) {
            if (conn.id == id) {
                receive(conn, text);
                return;
            }
        }
    });
    connect(&m_listener, &WebListener::binaryReceived, this, [this] { ++m_counts.ignored; });
    connect(&m_listener, &WebListener::socketClosed, this, &WebRemote::remove);
}

WebRemote::~WebRemote()
{
    stop();
}

bool WebRemote::start(const QHostAddress &address, quint16 port, const QByteArray &token, QString *error)
{
    // Whatever ran before is stopped first, so a refused token or a failed listen leaves the
    // remote stopped and not on its former address.
    stop();
    if (token.isEmpty()) {
        if (error)
            *error = QStringLiteral("Télécommande : pas de jeton d'appairage");
        return false;
    }
    if (!isAcceptableToken(token)) {
        if (error)
            *error = QStringLiteral("Télécommande : le jeton d'appairage est trop court ou mal formé (au moins %1 lettres, "
                                    "chiffres, « - » ou « _ ») : tirez-en un nouveau")
                         .arg(kMinTokenLength);
        return false;
    }
    if (!m_listener.listen(address, port, error))
        return false;
    m_token = token;
    m_address = address;
    // Read back from the listener, since a requested port of 0 means any free one. pageUrl() and
    // the port check in isOwnHost() need the real number.
    m_port = m_listener.port();
    m_ownNamesAtMs = -1;
    return true;
}

void WebRemote::stop()
{
    // The console goes away: the pages hear it (1001) and try again.
    while (!m_connections.isEmpty()) {
        // The id is copied before remove() destroys the entry. Removing first also means that a
        // socketClosed for this id finds nothing left to do, and it is what makes the loop end.
        const int id = m_connections.first().id;
        remove(id);
        m_listener.closeSocket(id, 1001, QByteArrayLiteral("arrêt"));
    }
    m_listener.close();
    m_port = 0;
}

QString WebRemote::pageUrl() const
{
    if (!isRunning())
        return QString();
    return QStringLiteral("http://%1:%2/?t=%3").arg(hostInUrl(m_address)).arg(m_port).arg(QString::fromLatin1(m_token));
}

bool WebRemote::setToken(const QByteArray &token)
{
    const bool acceptable = isAcceptableToken(token);
    // An unacceptable token replaces the old one with an empty one instead of leaving it in force.
    // The open pages are cut in both cases, since they came in with the former token.
    m_token = acceptable ? token : QByteArray();
    cutAll();
    return acceptable;
}

void WebRemote::setAllowedHostNames(const QStringList &names)
{
    m_userHostNames = names;
    // A negative time marks the known names as stale; the next isOwnHost() rebuilds them with the
    // new list.
    m_ownNamesAtMs = -1;
}

void WebRemote::refreshOwnNames() const
{
    m_ownNamesAtMs = m_clock.elapsed();
    m_ownNames.clear();
    const bool any = m_address == QHostAddress::Any || m_address == QHostAddress::AnyIPv4
        || m_address == QHostAddress::AnyIPv6;
    // When listening on every interface, any address of the machine may stand in a Host header;
    // otherwise only the one listened on counts.
    if (any) {
        for (const QHostAddress &a : QNetworkInterface::allAddresses())
            m_ownNames.insert(nameOf(a));
    } else {
        m_ownNames.insert(nameOf(m_address));
    }
    if (any || m_address.isLoopback()) {
        for (const char *name : {"localhost", "127.0.0.1", "::1"})
            m_ownNames.insert(QString::fromLatin1(name));
    }
    const QString host = QHostInfo::localHostName().toLower();
    if (!host.isEmpty()) {
        m_ownNames.insert(host);
        m_ownNames.insert(host + QStringLiteral(".local"));
    }
    for (const QString &name : m_userHostNames) {
        // Brought to the form isOwnHost() compares with: " Console.Lan. " becomes "console.lan"
        // and "[fe80::1]" becomes "fe80::1". A step left out here would make the name never match.
        QString n = name.trimmed().toLower();
        if (n.endsWith(QLatin1Char('.')))
            n.chop(1);
        if (n.startsWith(QLatin1Char('[')) && n.endsWith(QLatin1Char(']')))
            n = n.mid(1, n.size() - 2);
        if (!n.isEmpty())
            m_ownNames.insert(n);
    }
}

bool WebRemote::isOwnHost(const QByteArray &host) const
{
    // name, name:port, [v6], [v6]:port; the port, when given, is ours.
    QByteArray name = host.trimmed().toLower();
    QByteArray port;
    if (name.startsWith('[')) {
        // For "[::1]:8080" the bracket closes at 4, which leaves ":8080" as the port part and
        // "::1" as the name; the colon is then taken off. Anything but a colon after the bracket
        // is refused.
        const int close = name.indexOf(']');
        if (close < 0)
            return false;
        port = name.mid(close + 1);
        name = name.mid(1, close - 1);
        if (!port.isEmpty() && !port.startsWith(':'))
            return false;
        port = port.mid(1);
    } else {
        const int colon = name.indexOf(':');
        if (colon >= 0) {
            // A second colon means an IPv6 address without brackets, where the port cannot be told
            // from the address, so it is refused.
            if (name.indexOf(':', colon + 1) >= 0)
                return false;
            port = name.mid(colon + 1);
            name = name.left(colon);
        }
    }
    if (!port.isEmpty() && port != QByteArray::number(m_port))
        return false;
    if (name.endsWith('.'))
        name.chop(1);
    if (name.isEmpty())
        return false;
    QString n = QString::fromLatin1(name);
    const QHostAddress asAddress(n);
    // A numeric host takes the same spelling as the stored addresses, so another way of writing
    // the same IPv6 address still matches.
    if (!asAddress.isNull())
        n = nameOf(asAddress);
    if (m_ownNamesAtMs < 0)
        refreshOwnNames();
    if (m_ownNames.contains(n))
        return true;
    // An unknown name causes a new lookup only if the last is at least 2000 ms old. After a lookup
    // at 10000, a miss at 11500 is refused outright and one at 12000 looks again. Without this,
    // each wrong Host header would cost a full lookup.
    if (m_clock.elapsed() - m_ownNamesAtMs < kOwnNamesRefreshMs)
        return false;
    refreshOwnNames();
    return m_ownNames.contains(n);
}

bool WebRemote::originAllowed(const QByteArray &origin) const
{
    return origin.startsWith("http://") && isOwnHost(origin.mid(7)) && origin.indexOf('/', 7) < 0;
}

QList<WebRemote::Page> WebRemote::pages() const
{
    QList<Page> out;
    for (const Connection &c : m_connections)
        out.append({c.id, c.peer, c.since});
    return out;
}

HttpAnswer WebRemote::answerRequest(const HttpRequestHead &head, const QHostAddress &peer)
{
    if (!isOwnHost(head.header("host"))) {
        ++m_counts.refused;
        return textAnswer(421, QStringLiteral("Adresse inconnue de la console"));
    }
    if (head.path == "/ws") {
        ++m_counts.refused;
        HttpAnswer a = textAnswer(426, QStringLiteral("WebSocket attendu"));
        a.headers.append(qMakePair(QByteArray("Upgrade"), QByteArray("websocket")));
        return a;
    }
    if (head.path != "/") {
        HttpAnswer a = textAnswer(404, QStringLiteral("Introuvable"));
        a.close = false;
        return a;
    }
    const qint64 now = m_clock.elapsed();
    // The pause is checked before the token, so even the right token is turned away while it
    // lasts, and tries made during it are not noted as wrong.
    if (const qint64 wait = m_throttle.waitMs(peer, now); wait > 0) {
        ++m_counts.refused;
        return tooManyTries(wait);
    }
    if (!RemoteSettings::sameToken(head.queryItem("t"), m_token)) {
        m_throttle.noteWrong(peer, now);
        ++m_counts.refused;
        return htmlAnswer(403, shortPage(QStringLiteral("Ouvrez l'adresse complète que montre la console (code QR).")));
    }
    m_throttle.noteRight(peer, now);
    QFile page(QStringLiteral(":/remote/index.html"));
    if (!page.open(QIODevice::ReadOnly))
        return textAnswer(500, QStringLiteral("Page absente"));
    return htmlAnswer(200, page.readAll());
}

WebListener::Upgrade WebRemote::answerOpening(const HttpRequestHead &head, const QHostAddress &peer)
{
    WebListener::Upgrade verdict;
    // Leaves verdict.open false, so the listener sends this as an HTTP answer. The refusals
    // further down set open and a close code instead.
    const auto refuse = [&](int status, const QString &text) {
        ++m_counts.refused;
        verdict.refusal = textAnswer(status, text);
        return verdict;
    };
    if (!isOwnHost(head.header("host")))
        return refuse(421, QStringLiteral("Adresse inconnue de la console"));
    if (head.path != "/ws")
        return refuse(404, QStringLiteral("Introuvable"));
    if (!originAllowed(head.header("origin")))
        return refuse(403, QStringLiteral("Page d'un autre site"));
    const qint64 now = m_clock.elapsed();
    verdict.open = true;
    // Opened to be closed: a browser's page reads a close code and its
    // reason, never the status of a refused opening.
    if (const qint64 wait = m_throttle.waitMs(peer, now); wait > 0) {
        ++m_counts.refused;
        verdict.closeCode = 1013;   // try again later: in so many seconds
        verdict.closeReason = QByteArray::number(secondsOf(wait));
        return verdict;
    }
    // Checked before the token: while all places are taken, the token is not compared and the
    // throttle notes nothing. The reason is a bare number, as in the pause above.
    if (m_connections.size() >= kMaxPages) {
        ++m_counts.refused;
        verdict.closeCode = 1013;
        verdict.closeReason = "5";
        return verdict;
    }
    if (!RemoteSettings::sameToken(head.queryItem("t"), m_token)) {
        m_throttle.noteWrong(peer, now);
        ++m_counts.refused;
        verdict.closeCode = 1008;
        verdict.closeReason = QStringLiteral("refusé").toUtf8();
        return verdict;
    }
    m_throttle.noteRight(peer, now);
    return verdict;
}

void WebRemote::admit(int id)
{
    Connection c;
    c.id = id;
    c.peer = QStringLiteral("%1:%2").arg(m_listener.peerAddress(id).toString()).arg(m_listener.peerPort(id));
    c.since = QDateTime::currentDateTime();
    c.windowStartMs = m_clock.elapsed();
    m_connections.append(c);
    // The full state goes out in the same call that lists the page, so it comes before any batch
    // of changes, which would mean nothing to a page that does not know the controls.
    m_listener.sendText(id, controlsMessage());
    emit pagesChanged();
}

void WebRemote::receive(Connection &c, const QByteArray &text)
{
    const qint64 now = m_clock.elapsed();
    if (now - c.windowStartMs >= 1000) {
        // Windows roll over only when a message arrives. Three crowded windows in a row bring
        // overWindows to 3 at the first message of the fourth, and the page is cut once that one
        // passes the limit too. One window within the limit sets the count back to 0.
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
    const std::optional<RemoteCommand> command = remotemessage::parseWebMessage(text, m_registry);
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
            // Taken off the list before its source is released, so value changes caused by the
            // release are not sent to the page that is leaving. A second call for the same id does
            // nothing.
            m_connections.removeAt(i);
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
            remove(id);
            m_listener.closeSocket(id, 1008, QStringLiteral("coupée par la console").toUtf8());
            // The return is needed: remove() has destroyed the entry c refers to and changed the
            // list being walked.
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
    // Built from statusMessage() so that the status in the first message and the one sent later
    // have the same fields.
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
        // JSON has no NaN or infinity, so a temperature that is not finite goes out as null.
        o.insert(QStringLiteral("temp"), std::isfinite(t) ? QJsonValue(t) : QJsonValue());
        o.insert(QStringLiteral("bpm"), m_status->tempoBpm());
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

void WebRemote::noteValue(Control *control, int value)
{
    // Nothing is gathered without a page to hear it: one that connects later gets the current
    // values from controlsMessage().
    if (m_connections.isEmpty())
        return;
    // A newer value replaces the one waiting for the same control: a fader going 10, 11, 12 within
    // one interval is sent once, as 12.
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
        // Emptied before sending, so a change noted from here on waits for the next flush instead
        // of being wiped with this batch.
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
    // Counts messages, not deliveries: one message to five pages adds 1.
    ++m_counts.broadcasts;
    for (const Connection &c : std::as_const(m_connections))
        m_listener.sendText(c.id, message);
}

} // namespace jdl
