// The remote's service on its telecommande.ini: applying what runs changes
// nothing (the file untouched, nothing restarted); a change of OSC's address
// or port restarts OSC on it; every byte of the file the console did not
// change is kept; a token others may read is made private, and said; a
// token too short to be a secret is replaced.

#include "remote/consolestatus.h"
#include "remote/remoteservice.h"
#include "support/consolefixture.h"

#include <QFile>
#include <QTcpServer>
#include <QUdpSocket>
#include <QtTest>

#include <sys/stat.h>

using namespace jdl;

namespace {

quint16 freePort(bool udp)
{
    if (udp) {
        QUdpSocket probe;
        return probe.bind(QHostAddress::LocalHost, 0) ? probe.localPort() : 0;
    }
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes, mode_t mode)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// The local addresses UDP sockets are bound to on port, as the kernel lists
// them ("0100007F" for 127.0.0.1, "00000000" for every address).
QStringList udpBindings(quint16 port)
{
    QStringList out;
    const QString portHex = QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const QByteArray &line : readBytes(QStringLiteral("/proc/net/udp")).split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 2 && QString::fromLatin1(fields.at(1)).endsWith(portHex))
            out << QString::fromLatin1(fields.at(1)).section(QLatin1Char(':'), 0, 0);
    }
    return out;
}

} // namespace

class TestRemoteService : public QObject
{
    Q_OBJECT

private slots:
    void applyingWhatRunsChangesNothing();
    void addressOrPortChangeRestartsWhatItTouches();
    void tokenOthersMayReadIsMadePrivate();
    void newFileIsTheUsersAlone();
    void shortTokenIsNeverServed();
};

// A file as a user writes it: CR LF, a comment, a key of another version,
// both parts on.
void TestRemoteService::applyingWhatRunsChangesNothing()
{
    e2e::ConsoleFixture f;
    const QString path = f.file(QStringLiteral("telecommande.ini"));
    const quint16 webPort = freePort(false);
    const quint16 oscPort = freePort(true);
    const QByteArray token = RemoteSettings::newToken();
    const QByteArray text = "; ma télécommande\r\n[Telecommande]\r\nWeb = 1\r\nPortWeb=" + QByteArray::number(webPort)
        + "\r\nJeton=" + token + "\r\nAutre=garde-moi\r\nOSC=1\r\nPortOSC=" + QByteArray::number(oscPort)
        + "\r\nHotesOSC=127.0.0.1\r\n";
    writeBytes(path, text, 0600);
    ConsoleStatus status(*f.console);
    RemoteService remote(status);
    QCOMPARE(remote.load(), QStringList());
    QCOMPARE(remote.webState(), RemoteService::State::Running);
    QCOMPARE(remote.oscState(), RemoteService::State::Running);
    QCOMPARE(remote.settings().oscAllowedHosts, QStringList{QStringLiteral("127.0.0.1")});

    QCOMPARE(remote.apply(remote.settings()), QStringList());
    QCOMPARE(readBytes(path), text);
    QCOMPARE(remote.webState(), RemoteService::State::Running);
    QCOMPARE(remote.oscState(), RemoteService::State::Running);
    QCOMPARE(remote.web().port(), webPort);
    QCOMPARE(remote.osc().port(), oscPort);

    // One value changed: its line alone, in place; a new key at the end.
    RemoteSettings s = remote.settings();
    s.oscTargets = QStringList{QStringLiteral("127.0.0.1:9")};
    s.webOn = false;
    QCOMPARE(remote.apply(s), QStringList());
    QByteArray expected = text;
    expected.replace("Web = 1\r\n", "Web =0\r\n");
    expected += "RetourOSC=127.0.0.1:9\r\n";
    QCOMPARE(readBytes(path), expected);
    QCOMPARE(remote.webState(), RemoteService::State::Off);
    QVERIFY(!remote.web().isRunning());
    QCOMPARE(remote.oscState(), RemoteService::State::Running);
    remote.stop();
}

void TestRemoteService::addressOrPortChangeRestartsWhatItTouches()
{
    e2e::ConsoleFixture f;
    ConsoleStatus status(*f.console);
    RemoteService remote(status);
    QCOMPARE(remote.load(), QStringList());
    RemoteSettings s = remote.settings();
    s.oscOn = true;
    s.oscPort = freePort(true);
    s.oscAddress = QStringLiteral("0.0.0.0");
    QCOMPARE(remote.apply(s), QStringList());
    QCOMPARE(udpBindings(s.oscPort), QStringList{QStringLiteral("00000000")});

    // Back to this computer alone: OSC no longer listens on the network.
    s.oscAddress = QStringLiteral("127.0.0.1");
    QCOMPARE(remote.apply(s), QStringList());
    QCOMPARE(remote.oscAddress(), QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(udpBindings(s.oscPort), QStringList{QStringLiteral("0100007F")});

    // Another port: there, and no longer on the old one.
    const quint16 old = s.oscPort;
    s.oscPort = freePort(true);
    QCOMPARE(remote.apply(s), QStringList());
    QCOMPARE(udpBindings(s.oscPort), QStringList{QStringLiteral("0100007F")});
    QCOMPARE(udpBindings(old), QStringList());

    // An address this machine does not have: waited for, said once.
    s.oscAddress = QStringLiteral("192.0.2.77");
    const QStringList said = remote.apply(s);
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.at(0).contains(QStringLiteral("l'adresse 192.0.2.77 n'est pas (encore) sur cette machine")), qPrintable(said.join('\n')));
    QCOMPARE(remote.oscState(), RemoteService::State::Waiting);
    QCOMPARE(udpBindings(s.oscPort), QStringList());
    remote.stop();
}

void TestRemoteService::tokenOthersMayReadIsMadePrivate()
{
    e2e::ConsoleFixture f;
    const QString path = f.file(QStringLiteral("telecommande.ini"));
    const QByteArray text = "Web=0\nJeton=" + RemoteSettings::newToken() + "\n";
    writeBytes(path, text, 0644);
    ConsoleStatus status(*f.console);
    RemoteService remote(status);
    const QStringList said = remote.load();
    QCOMPARE(modeOf(path), mode_t(0600));
    QCOMPARE(readBytes(path), text);
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.at(0).contains(QStringLiteral("était lisible par d'autres (0644)")) &&
                 said.at(0).contains(QStringLiteral("lisible par vous seul (0600)")),
             qPrintable(said.join('\n')));

    // Without a token there is nothing to say.
    writeBytes(path, "Web=0\n", 0644);
    QCOMPARE(remote.load(), QStringList());
    QCOMPARE(modeOf(path), mode_t(0644));
}

void TestRemoteService::newFileIsTheUsersAlone()
{
    e2e::ConsoleFixture f;
    const QString path = f.file(QStringLiteral("telecommande.ini"));
    ConsoleStatus status(*f.console);
    RemoteService remote(status);
    QCOMPARE(remote.load(), QStringList());
    RemoteSettings s = remote.settings();
    s.webOn = true;
    s.webPort = freePort(false);
    QCOMPARE(remote.apply(s), QStringList());
    QCOMPARE(modeOf(path), mode_t(0600));
    QVERIFY(remote.tokenInFile());
    QVERIFY(readBytes(path).contains("Jeton=" + remote.settings().token + '\n'));
    remote.stop();
}

// A token too short to be a secret (typed by hand) is replaced by a new
// one, in place in the file, and said; the page is served with the new one.
void TestRemoteService::shortTokenIsNeverServed()
{
    e2e::ConsoleFixture f;
    const QString path = f.file(QStringLiteral("telecommande.ini"));
    const quint16 port = freePort(false);
    writeBytes(path, "Web=1\nPortWeb=" + QByteArray::number(port) + "\nJeton=motdepasse12345678\n# fin\n", 0600);
    ConsoleStatus status(*f.console);
    RemoteService remote(status);
    const QStringList said = remote.load();
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.at(0).contains(QStringLiteral("est trop court (18 signes, il en faut au moins 43) : un nouveau est tiré")),
             qPrintable(said.at(0)));
    QCOMPARE(remote.webState(), RemoteService::State::Running);
    const QByteArray token = remote.settings().token;
    QCOMPARE(token.size(), 43);
    QVERIFY(remote.web().pageUrl().endsWith(QString::fromLatin1(token)));
    QCOMPARE(readBytes(path), "Web=1\nPortWeb=" + QByteArray::number(port) + "\nJeton=" + token + "\n# fin\n");
    remote.stop();
}

QTEST_GUILESS_MAIN(TestRemoteService)
#include "test_remoteservice.moc"
