// The remote's threads and its stop: the web remote runs on the GUI thread,
// OSC on jdl-osc, and any thread that appears while they serve a page, a
// WebSocket and OSC is named jdl-...; stopping them with
// sixteen pages connected, a client caught halfway through its opening
// request and OSC still coming is bounded.

#include "hostilerig.h"

#include "remote/consolestatus.h"
#include "remote/remoteservice.h"

#include <QDir>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QWebSocket>
#include <QtTest>

#include <memory>

using namespace jdl;
using namespace jdl::hostile;

namespace {

// The process's threads: id -> name.
QHash<QString, QString> threads()
{
    QHash<QString, QString> out;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            out.insert(tid, QString::fromUtf8(comm.readAll()).trimmed());
    }
    return out;
}

quint16 freePort(bool udp)
{
    if (udp) {
        QUdpSocket probe;
        probe.setProxy(QNetworkProxy::NoProxy);   // the test's sockets start no thread either
        probe.bind(QHostAddress::LocalHost, 0);
        return probe.localPort();
    }
    QTcpServer probe;
    probe.setProxy(QNetworkProxy::NoProxy);
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

class TestRemoteThreads : public QObject
{
    Q_OBJECT

private slots:
    void namedThreadsAndABoundedStop();
};

void TestRemoteThreads::namedThreadsAndABoundedStop()
{
    HostileConsole c;
    QVERIFY(c.start());
    ConsoleStatus status(*c.f.console);
    const QHash<QString, QString> before = threads();

    RemoteService remote(status);
    QVERIFY(remote.load().isEmpty());
    RemoteSettings s = remote.settings();
    s.webOn = true;
    s.webPort = freePort(false);
    s.oscOn = true;
    s.oscPort = freePort(true);
    s.token = RemoteSettings::newToken();
    QUdpSocket tool;   // an OSC tool, its port listed for feedback
    tool.setProxy(QNetworkProxy::NoProxy);
    QVERIFY(tool.bind(QHostAddress::LocalHost, 0));
    s.oscTargets = QStringList{QStringLiteral("127.0.0.1:%1").arg(tool.localPort())};
    QCOMPARE(remote.apply(s), QStringList());
    runFor(200);
    const QString url = remote.web().pageUrl();
    const QString origin = url.left(url.indexOf(QStringLiteral("/?")));

    // The page, sixteen WebSockets, OSC with feedback.
    QTcpSocket http;
    http.setProxy(QNetworkProxy::NoProxy);
    http.connectToHost(QHostAddress::LocalHost, s.webPort);
    QVERIFY(http.waitForConnected(3000));
    http.write("GET /?t=" + s.token + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray page;
    QTRY_VERIFY((page += http.readAll()).contains("jdlRemote"));
    std::vector<std::unique_ptr<QWebSocket>> phones;
    for (int i = 0; i < WebRemote::kMaxPages; ++i) {
        phones.push_back(std::make_unique<QWebSocket>());
        phones.back()->setProxy(QNetworkProxy::NoProxy);
        QNetworkRequest request{QUrl(QString(url).replace(QStringLiteral("http:"), QStringLiteral("ws:"))
                                         .replace(QStringLiteral("/?t="), QStringLiteral("/ws?t=")))};
        request.setRawHeader("Origin", origin.toUtf8());
        phones.back()->open(request);
    }
    QTRY_COMPARE(remote.web().pages().size(), WebRemote::kMaxPages);
    const QByteArray press("/jdl/lampe/3\0\0\0\0,\0\0\0", 20);
    tool.writeDatagram(press, QHostAddress::LocalHost, s.oscPort);
    QTRY_VERIFY(tool.hasPendingDatagrams());   // feedback heard
    QTRY_COMPARE(remote.osc().counts().acted, quint64(1));
    runFor(300);

    const QHash<QString, QString> during = threads();
    QStringList unnamed;
    for (auto it = during.constBegin(); it != during.constEnd(); ++it) {
        if (!before.contains(it.key()) && !it.value().startsWith(QLatin1String("jdl-")))
            unnamed.append(it.value());
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char(','))));

    // Halfway through an opening request, and OSC still coming.
    const int half = connectFrom("127.0.0.1", s.webPort);
    QVERIFY(half >= 0);
    sendAll(half, QByteArray("GET /ws?t=") + s.token + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpg");
    for (int i = 0; i < 500; ++i)
        tool.writeDatagram(QByteArray("/jdl/fader/5\0\0\0\0,i\0\0\0\0\0\x07", 24), QHostAddress::LocalHost, s.oscPort);
    runFor(20);

    QElapsedTimer stopping;
    stopping.start();
    remote.stop();
    const qint64 stopMs = stopping.elapsed();
    qInfo("stop with %d pages, a half-open request and OSC coming: %lld ms", WebRemote::kMaxPages, stopMs);
    QVERIFY2(stopMs < 500, qPrintable(QString::number(stopMs)));
    QVERIFY(!remote.web().isRunning());
    QVERIFY(!remote.osc().isRunning());
    QVERIFY(remote.web().pages().isEmpty());
    // Every phone hears it is cut; nothing listens any more.
    for (const auto &phone : phones)
        QTRY_COMPARE(phone->state(), QAbstractSocket::UnconnectedState);
    const int late = connectFrom("127.0.0.1", s.webPort);
    if (late >= 0)
        ::close(late);
    QVERIFY(late < 0);
    ::close(half);
    // The threads of the console alone are left.
    runFor(100);
    const QHash<QString, QString> after = threads();
    for (auto it = after.constBegin(); it != after.constEnd(); ++it)
        QVERIFY2(before.contains(it.key()) || it.value().startsWith(QLatin1String("jdl-")), qPrintable(it.value()));
}

QTEST_MAIN(TestRemoteThreads)
#include "test_remotethreads.moc"
