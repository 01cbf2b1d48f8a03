// The web remote in a real browser: Debian's chromium, headless, driven by
// chromium-driver through python3-selenium (browserdriver.py), against the
// whole console with the virtual board on 127.0.0.1. Without the token or
// with a wrong one nothing is served and nothing moves; with it, a tap on
// an animation button gives its stream at the board, a fader drag gives the
// level, the page's lamps follow the board, and a new token cuts the page.
// The page shows no temperature before the board measured one. Wrong
// tries from the operator's own address pause it, and the page says when
// it tries again and does so by itself. On plain sockets: HTTP and the
// WebSocket as the standards say, and only the console's own names served.

#include "support/consolefixture.h"
#include "support/privateserver.h"
#include "backend/deskcontrols.h"
#include "remote/consolestatus.h"
#include "remote/remotesettings.h"
#include "remote/webremote.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QProcess>
#include <QTcpSocket>
#include <QtTest>

#include <cmath>
#include <functional>

using namespace jdl;
using namespace jdl::e2e;

namespace {

// One browser, one command at a time, the console's event loop running
// while the browser works.
class Browser
{
public:
    bool start(QString *why)
    {
        // Debian's own Python, which python3-selenium is installed for.
        m_process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(JDL_BROWSER_DRIVER)});
        if (!m_process.waitForStarted(10000)) {
            *why = QStringLiteral("python3 cannot be started");
            return false;
        }
        const QJsonObject first = read(60000);
        if (!first.value(QLatin1String("ok")).toBool()) {
            *why = first.value(QLatin1String("error")).toString();
            if (why->isEmpty())
                *why = QStringLiteral("the browser driver said nothing: ") + QString::fromLocal8Bit(m_process.readAllStandardError());
            return false;
        }
        return true;
    }
    ~Browser()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.write("{\"quit\": true}\n");
            if (!m_process.waitForFinished(10000))
                m_process.kill();
        }
    }
    QJsonObject run(const QJsonObject &command)
    {
        m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
        return read(30000);
    }
    bool ok(const QJsonObject &command) { return run(command).value(QLatin1String("ok")).toBool(); }
    QJsonValue value(const QJsonObject &command) { return run(command).value(QLatin1String("value")); }
    bool hasClass(const QString &css, const QString &cls)
    {
        return value({{QStringLiteral("classes"), css}}).toString().split(QLatin1Char(' ')).contains(cls);
    }

private:
    QJsonObject read(int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (!m_process.canReadLine() && t.elapsed() < timeoutMs && m_process.state() != QProcess::NotRunning)
            QTest::qWait(5);
        return QJsonDocument::fromJson(m_process.readLine()).object();
    }
    QProcess m_process;
};

QString control(const QString &name)
{
    return QStringLiteral("[data-control=\"%1\"]").arg(name);
}

// A plain client on the loopback, the console's loop running while it waits.
struct RawClient
{
    QTcpSocket socket;
    QByteArray got;

    explicit RawClient(quint16 port)
    {
        socket.setProxy(QNetworkProxy::NoProxy);
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(3000);
    }
    // Sends bytes and gathers what comes back for waitMs, or until the
    // console closes, or until until() holds of what came.
    QByteArray exchange(const QByteArray &bytes, int waitMs = 1500,
                        const std::function<bool(const QByteArray &)> &until = nullptr)
    {
        got.clear();
        socket.write(bytes);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < waitMs && socket.state() == QAbstractSocket::ConnectedState) {
            QTest::qWait(5);
            got += socket.readAll();
            if (until && until(got))
                break;
        }
        got += socket.readAll();
        return got;
    }
    bool closed() const { return socket.state() != QAbstractSocket::ConnectedState; }
};

// Whether an answer's head is complete and its body (Content-Length) whole.
bool wholeAnswer(const QByteArray &a)
{
    const int end = a.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const QByteArray head = a.left(end).toLower();
    const int at = head.indexOf("content-length:");
    if (at < 0)
        return true;
    const int lineEnd = head.indexOf("\r\n", at);
    const int length = head.mid(at + 15, (lineEnd < 0 ? head.size() : lineEnd) - at - 15).trimmed().toInt();
    return a.size() >= end + 4 + length;
}

QByteArray headOf(const QByteArray &answer)
{
    return answer.left(answer.indexOf("\r\n\r\n") + 2);
}

QByteArray bodyOf(const QByteArray &answer)
{
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

QByteArray maskedFrame(quint8 first, const QByteArray &payload, bool masked)
{
    QByteArray f;
    f.append(char(first));
    f.append(char((masked ? 0x80 : 0) | payload.size()));
    const char key[4] = {0x37, 0x7f, 0x11, 0x42};
    if (masked)
        f.append(key, 4);
    for (int i = 0; i < payload.size(); ++i)
        f.append(masked ? char(payload.at(i) ^ key[i % 4]) : payload.at(i));
    return f;
}

} // namespace

class TestWebRemote : public QObject
{
    Q_OBJECT

private slots:
    void pagePlaysTheDesk();
    void pausedPageTriesAgainByItself();
    void answersAsTheStandardsSay();
    void onlyTheConsolesOwnNames();
};

void TestWebRemote::pagePlaysTheDesk()
{
    Browser browser;
    QString why;
    if (!browser.start(&why))
        JDL_SERVER_UNAVAILABLE(QStringLiteral("chromium headless: ") + why);

    ConsoleFixture f;
    f.console->start();
    QVERIFY(f.plugBoard());
    QVERIFY(f.switchOnLinked());
    ConsoleStatus status(*f.console);
    WebRemote web(f.console->controls(), &status);
    const QByteArray token = RemoteSettings::newToken();
    QVERIFY(web.start(QHostAddress::LocalHost, 0, token));
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(web.port());
    const QString has = QStringLiteral("return !!document.querySelector('%1')");

    // No token, a wrong one: no page, no socket, nothing moves.
    const quint64 reportsBefore = f.board->reportsReceived();
    for (const QString &url : {base, base + QStringLiteral("?t=") + QString::fromLatin1(RemoteSettings::newToken())}) {
        QVERIFY(browser.ok({{QStringLiteral("open"), url}}));
        QVERIFY(browser.value({{QStringLiteral("text"), QStringLiteral("body")}}).toString().contains(QStringLiteral("adresse complète")));
        QVERIFY(!browser.value({{QStringLiteral("eval"), has.arg(QStringLiteral("[data-control]"))}}).toBool());
    }
    QVERIFY(web.pages().isEmpty());
    QCOMPARE(web.counts().refused, quint64(2));
    QCOMPARE(web.counts().acted, quint64(0));

    // Paired: the page is built from the registry.
    QVERIFY(browser.ok({{QStringLiteral("open"), web.pageUrl()}}));
    QTRY_COMPARE(web.pages().size(), 1);
    QTRY_VERIFY(browser.value({{QStringLiteral("eval"), has.arg(control(QStringLiteral("bouton 1")).replace(QLatin1Char('"'), QStringLiteral("\\\"")))}}).toBool());
    QVERIFY(f.board->reportsReceived() >= reportsBefore);

    // No temperature before the board measured one; then the one measured.
    const auto statusText = [&] { return browser.value({{QStringLiteral("text"), QStringLiteral("#status")}}).toString(); };
    QTRY_COMPARE(statusText(), QStringLiteral("Carte présente"));
    QVERIFY(std::isnan(status.temperature()));
    f.board->setTemperature(312);
    f.console->boards()->requestTemperature();
    QTRY_COMPARE_WITH_TIMEOUT(statusText(), QStringLiteral("Carte présente · 31,2 °C"), 10000);

    // A tap on an animation button: it runs, its stream reaches the board,
    // the page marks it.
    const quint64 beforeTap = f.board->reportsReceived();
    QVERIFY(browser.ok({{QStringLiteral("click"), control(QStringLiteral("bouton 1"))}}));
    QTRY_VERIFY(f.console->show()->isAnimationButtonActive(0));
    QTRY_VERIFY(f.board->reportsReceived() > beforeTap + 3);
    QTRY_VERIFY(browser.hasClass(control(QStringLiteral("bouton 1")), QStringLiteral("on")));

    // A fader dragged from the bottom to the top: level 0 at the top.
    Control *fader3 = f.console->controls().find(deskcontrol::fader(2));
    fader3->set(20);
    QTRY_COMPARE(fader3->value(), 20);
    QVERIFY(browser.ok({{QStringLiteral("drag"), control(QStringLiteral("fader 3"))}, {QStringLiteral("from"), 0.0}, {QStringLiteral("to"), 1.0}}));
    QTRY_COMPARE(fader3->value(), 0);

    // The page's lamps follow the board's: the player held (the general
    // fader at its top), a lamp lit by hand.
    f.console->controls().find(deskcontrol::fader(8))->set(0);
    Control *lamp3 = f.console->controls().find(deskcontrol::lamp(2));
    // The lamps' controls follow the board at the screen's frames: the
    // player's last step reaches them a frame or two after it is held.
    int settled = lamp3->value();
    QTRY_VERIFY([&] {
        QTest::qWait(100);
        const int now = lamp3->value();
        const bool same = now == settled;
        settled = now;
        return same;
    }());
    const bool lit = lamp3->value() != 0;
    lamp3->press();
    QTRY_COMPARE(lamp3->value() != 0, !lit);
    QTRY_COMPARE_WITH_TIMEOUT(browser.hasClass(control(QStringLiteral("lampe 3")), QStringLiteral("on")), !lit, 15000);

    if (qEnvironmentVariableIsSet("JDL_REMOTE_SCREENSHOT"))
        QVERIFY(browser.ok({{QStringLiteral("shot"), qEnvironmentVariable("JDL_REMOTE_SCREENSHOT")}}));

    // A new token cuts the page; it then moves nothing.
    const quint64 acted = web.counts().acted;
    QVERIFY(acted >= 2);   // the tap and the drag
    web.setToken(RemoteSettings::newToken());
    QVERIFY(web.pages().isEmpty());
    QTRY_VERIFY(browser.value({{QStringLiteral("eval"), QStringLiteral("return window.jdlRemote.cut()")}}).toBool());
    QVERIFY(browser.ok({{QStringLiteral("click"), control(QStringLiteral("bouton 2"))}}));
    QTest::qWait(200);
    QVERIFY(!f.console->show()->isAnimationButtonActive(1));
    QCOMPARE(web.counts().acted, acted);
}

void TestWebRemote::pausedPageTriesAgainByItself()
{
    Browser browser;
    QString why;
    if (!browser.start(&why))
        JDL_SERVER_UNAVAILABLE(QStringLiteral("chromium headless: ") + why);
    ConsoleFixture f;
    f.console->start();
    ConsoleStatus status(*f.console);
    WebRemote web(f.console->controls(), &status);
    const QByteArray token = RemoteSettings::newToken();
    QVERIFY(web.start(QHostAddress::LocalHost, 0, token));
    const quint16 port = web.port();
    const QString wrongUrl = QStringLiteral("http://127.0.0.1:%1/?t=%2").arg(port).arg(QString::fromLatin1(RemoteSettings::newToken()));
    const QString hasControls = QStringLiteral("return !!document.querySelector('[data-control]')");
    const auto text = [&](const char *css) { return browser.value({{QStringLiteral("text"), QLatin1String(css)}}).toString(); };

    // An old QR code opened four times from the operator's phone, then the
    // new one: paused a moment, said so, and served once the pause is over
    // without anyone touching the phone.
    for (int i = 0; i <= BadTokenThrottle::kFreeTries; ++i) {
        QVERIFY(browser.ok({{QStringLiteral("open"), wrongUrl}}));
        QVERIFY(text("body").contains(QStringLiteral("adresse complète")));
    }
    QVERIFY(browser.ok({{QStringLiteral("open"), web.pageUrl()}}));
    QCOMPARE(text("body"), QStringLiteral("Trop d'essais, nouvel essai dans 1 s"));
    QTRY_VERIFY_WITH_TIMEOUT(browser.value({{QStringLiteral("eval"), hasControls}}).toBool(), 10000);
    QTRY_COMPARE(web.pages().size(), 1);

    // The page's WebSocket, cut while its address is paused (the remote
    // restarted just after wrong tries from the same address): it is told
    // how long to wait, says it, and comes back by itself.
    qint64 pauseMs = BadTokenThrottle::kFirstPauseMs;
    for (int i = 0; i <= BadTokenThrottle::kFreeTries + 2; ++i) {
        RawClient guess(port);
        const QByteArray answer = guess.exchange("GET /?t=" + RemoteSettings::newToken() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                                                 1500, wholeAnswer);
        QVERIFY2(answer.startsWith("HTTP/1.1 403"), answer.constData());
        if (i >= BadTokenThrottle::kFreeTries && i < BadTokenThrottle::kFreeTries + 2) {
            QTest::qWait(int(pauseMs) + 50);   // the next wrong one is looked at, and doubles the pause
            pauseMs *= 2;
        }
    }
    web.stop();
    QVERIFY(web.start(QHostAddress::LocalHost, port, token));
    QTRY_VERIFY_WITH_TIMEOUT(text("#banner").startsWith(QStringLiteral("Trop d'essais, nouvel essai dans ")), 8000);
    if (qEnvironmentVariableIsSet("JDL_REMOTE_PAUSE_SCREENSHOT"))
        QVERIFY(browser.ok({{QStringLiteral("shot"), qEnvironmentVariable("JDL_REMOTE_PAUSE_SCREENSHOT")}}));
    QVERIFY(web.pages().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(web.pages().size(), 1, 15000);
    QTRY_COMPARE(text("#banner"), QString());
    QVERIFY(!browser.value({{QStringLiteral("eval"), QStringLiteral("return window.jdlRemote.cut()")}}).toBool());
}

void TestWebRemote::answersAsTheStandardsSay()
{
    ControlRegistry registry;
    registry.add(Control::Spec{QStringLiteral("flash"), QStringLiteral("Flash"), Control::Kind::Press}, {});
    WebRemote web(registry);
    const QByteArray token = RemoteSettings::newToken();
    QVERIFY(web.start(QHostAddress::LocalHost, 0, token));
    const quint16 port = web.port();
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    const QByteArray page = "GET /?t=" + token + " HTTP/1.1\r\n" + host + "\r\n";

    // HEAD: the page's head, its length, no body; the connection stays.
    RawClient kept(port);
    QByteArray a = kept.exchange("HEAD /?t=" + token + " HTTP/1.1\r\n" + host + "\r\n", 600);
    QVERIFY2(a.startsWith("HTTP/1.1 200"), a.constData());
    QVERIFY(a.contains("Content-Length: ") && !a.contains("Content-Length: 0"));
    QCOMPARE(bodyOf(a), QByteArray());
    QVERIFY(!kept.closed());
    // Kept alive: a second request on the same connection is answered whole.
    a = kept.exchange(page, 1500, wholeAnswer);
    QVERIFY(a.startsWith("HTTP/1.1 200") && bodyOf(a).contains("jdlRemote"));
    QVERIFY(!kept.closed());

    // "Connection: close" and HTTP/1.0: closed after the answer.
    struct Case {
        const char *what;
        QByteArray request;
        QByteArray status;
    };
    const QList<Case> closing = {
        {"Connection: close", "GET /?t=" + token + " HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", "HTTP/1.1 200"},
        {"HTTP/1.0", "GET /?t=" + token + " HTTP/1.0\r\n" + host + "\r\n", "HTTP/1.1 200"},
        {"a body", "POST / HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\nabcde", "HTTP/1.1 413"},
        {"a method", "DELETE / HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 405"},
        {"junk", "\x16\x03\x01 hello\r\n\r\n", "HTTP/1.1 400"},
    };
    for (const Case &k : closing) {
        RawClient client(port);
        a = client.exchange(k.request, 2000);
        QVERIFY2(a.startsWith(k.status), k.what);
        QVERIFY2(client.closed(), k.what);
        QVERIFY2(headOf(a).contains("\r\nX-Content-Type-Options: nosniff\r\n"), k.what);
    }

    // nosniff on every answer: the page, refusals, what is not there.
    const QList<QByteArray> others = {
        "GET /?t=" + RemoteSettings::newToken() + " HTTP/1.1\r\n" + host + "\r\n",
        "GET /favicon.ico HTTP/1.1\r\n" + host + "\r\n",
        "GET /ws HTTP/1.1\r\n" + host + "\r\n",
        page,
    };
    for (const QByteArray &request : others) {
        RawClient client(port);
        a = client.exchange(request, 1500, wholeAnswer);
        QVERIFY2(headOf(a).contains("\r\nX-Content-Type-Options: nosniff\r\n"), request.constData());
    }

    // The WebSocket: a masked frame acts, an unmasked one closes it (1002).
    const QByteArray opening = "GET /ws?t=" + token + " HTTP/1.1\r\n" + host + "Upgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nOrigin: http://127.0.0.1:"
        + QByteArray::number(port) + "\r\n\r\n";
    RawClient phone(port);
    a = phone.exchange(opening, 1500, [](const QByteArray &got) { return got.contains("\"controls\""); });
    QVERIFY2(a.startsWith("HTTP/1.1 101"), a.constData());
    QVERIFY(headOf(a).contains("\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"));
    QVERIFY(headOf(a).contains("\r\nX-Content-Type-Options: nosniff\r\n"));
    QTRY_COMPARE(web.pages().size(), 1);
    phone.exchange(maskedFrame(0x81, "{\"op\":\"press\",\"c\":\"flash\"}", true), 300);
    QTRY_COMPARE(web.counts().acted, quint64(1));
    a = phone.exchange(maskedFrame(0x81, "{\"op\":\"press\",\"c\":\"flash\"}", false), 2000);
    QVERIFY2(a.startsWith(QByteArray("\x88\x02\x03\xea", 4)), a.toHex().constData());
    QVERIFY(phone.closed());
    QTRY_VERIFY(web.pages().isEmpty());
    QCOMPARE(web.counts().acted, quint64(1));
}

void TestWebRemote::onlyTheConsolesOwnNames()
{
    ControlRegistry registry;
    WebRemote web(registry);
    const QByteArray token = RemoteSettings::newToken();
    QVERIFY(web.start(QHostAddress::LocalHost, 0, token));
    const QByteArray port = QByteArray::number(web.port());
    const auto pageFor = [&](const QByteArray &host) {
        RawClient client(web.port());
        return client.exchange("GET /?t=" + token + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n", 1500, wholeAnswer);
    };
    const auto openingFor = [&](const QByteArray &host, const QByteArray &origin) {
        RawClient client(web.port());
        return client.exchange("GET /ws?t=" + token + " HTTP/1.1\r\nHost: " + host + "\r\nUpgrade: websocket\r\n"
                               "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                               "Sec-WebSocket-Version: 13\r\nOrigin: " + origin + "\r\n\r\n",
                               1000, [](const QByteArray &got) { return got.contains("\"controls\"") || (!got.startsWith("HTTP/1.1 101") && wholeAnswer(got)); });
    };
    // With the token, but for another site's name (a rebound name): refused.
    for (const QByteArray &host : {QByteArray("evil.example:") + port, QByteArray("evil.example"), QByteArray("10.9.8.7:") + port}) {
        const QByteArray a = pageFor(host);
        QVERIFY2(a.startsWith("HTTP/1.1 421") && !a.contains("jdlRemote"), host.constData());
        const QByteArray w = openingFor(host, "http://" + host);
        QVERIFY2(w.startsWith("HTTP/1.1 421") && !w.contains("\"controls\""), host.constData());
    }
    QVERIFY(web.pages().isEmpty());
    // The console's own names are served.
    for (const QByteArray &host : {"127.0.0.1:" + port, "localhost:" + port, "[::1]:" + port})
        QVERIFY2(pageFor(host).contains("jdlRemote"), host.constData());
    QVERIFY(openingFor("localhost:" + port, "http://localhost:" + port).contains("\"controls\""));
    // A name the user gives, for the page and for its WebSocket.
    QVERIFY(pageFor("scene.lan:" + port).startsWith("HTTP/1.1 421"));
    web.setAllowedHostNames({QStringLiteral("scene.lan")});
    QVERIFY(pageFor("scene.lan:" + port).contains("jdlRemote"));
    QVERIFY(openingFor("scene.lan:" + port, "http://scene.lan:" + port).contains("\"controls\""));
    QVERIFY(openingFor("scene.lan:" + port, "http://evil.example:" + port).startsWith("HTTP/1.1 403"));
}

QTEST_MAIN(TestWebRemote)
#include "test_webremote.moc"
