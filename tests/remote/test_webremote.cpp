// The web remote in a real browser: Debian's chromium, headless, driven by
// chromium-driver through python3-selenium (browserdriver.py), against the
// whole console with the virtual board on 127.0.0.1. Without the token or
// with a wrong one nothing is served and nothing moves; with it, a tap on
// an animation button gives its stream at the board, a fader drag gives the
// level, the page's lamps follow the board, and a new token cuts the page.

#include "support/consolefixture.h"
#include "support/privateserver.h"
#include "backend/deskcontrols.h"
#include "remote/consolestatus.h"
#include "remote/remotesettings.h"
#include "remote/webremote.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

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

} // namespace

class TestWebRemote : public QObject
{
    Q_OBJECT

private slots:
    void pagePlaysTheDesk();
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

QTEST_MAIN(TestWebRemote)
#include "test_webremote.moc"
