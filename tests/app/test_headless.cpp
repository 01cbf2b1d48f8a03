// The built console started with no window ("--headless") in a program
// folder of its own, with the virtual board: driven over OSC with liblo's
// oscsend (switch on, two lamps lit), heard through oscdump, then ended by a
// signal: the lamps go off at the board and every file of its folder is as
// it was. Every signal that ends it ends it dark, two in quick succession
// too; SIGPIPE is ignored.

#include "support/privateserver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

#include <csignal>
#include <ctime>

namespace {

quint16 freeUdpPort()
{
    QUdpSocket probe;
    return probe.bind(QHostAddress::LocalHost, 0) ? probe.localPort() : 0;
}

bool oscsend(quint16 port, const QStringList &message)
{
    QProcess p;
    p.start(QStringLiteral("oscsend"), QStringList{QStringLiteral("127.0.0.1"), QString::number(port)} + message);
    return p.waitForFinished(5000) && p.exitCode() == 0;
}

// Every file of a folder and a digest of its bytes.
QMap<QString, QByteArray> digests(const QString &folder)
{
    QMap<QString, QByteArray> out;
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        QFile f(file.absoluteFilePath());
        if (f.open(QIODevice::ReadOnly))
            out.insert(file.fileName(), QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256));
    }
    return out;
}

// Waits about us microseconds without giving the processor away.
void spinMicroseconds(long us)
{
    timespec start{}, now{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    do
        clock_gettime(CLOCK_MONOTONIC, &now);
    while ((now.tv_sec - start.tv_sec) * 1000000L + (now.tv_nsec - start.tv_nsec) / 1000 < us);
}

// A program folder of its own, its telecommande.ini with OSC on and its
// values sent back to an oscdump; the console started there.
struct HeadlessRig
{
    QTemporaryDir dir;
    QString prog;
    quint16 oscPort = 0;
    quint16 dumpPort = 0;
    QProcess dump;
    QProcess console;
    QByteArray log;
    QByteArray heard;

    // remote: the lines of telecommande.ini; empty: OSC on, its values
    // sent back to the oscdump.
    bool prepare(const QByteArray &remote = QByteArray())
    {
        const QDir root(dir.path());
        prog = root.filePath(QStringLiteral("prog"));
        if (!root.mkpath(QStringLiteral("prog")) || !root.mkpath(QStringLiteral("home")) || !root.mkpath(QStringLiteral("run")))
            return false;
        QFile::setPermissions(root.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        for (const QFileInfo &file : QDir(QStringLiteral(JDL_PROGRAM_DIR)).entryInfoList(QDir::Files)) {
            if (!QFile::copy(file.absoluteFilePath(), QDir(prog).filePath(file.fileName())))
                return false;
        }
        oscPort = freeUdpPort();
        dumpPort = freeUdpPort();
        if (!oscPort || !dumpPort || oscPort == dumpPort)
            return false;
        QFile ini(QDir(prog).filePath(QStringLiteral("telecommande.ini")));
        if (!ini.open(QIODevice::WriteOnly))
            return false;
        ini.write(remote.isEmpty() ? QStringLiteral("OSC=1\nPortOSC=%1\nRetourOSC=127.0.0.1:%2\n").arg(oscPort).arg(dumpPort).toUtf8()
                                   : remote);
        ini.close();
        QFile::setPermissions(ini.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        dump.start(QStringLiteral("oscdump"), {QStringLiteral("-L"), QString::number(dumpPort)});
        return dump.waitForStarted(5000);
    }

    QString executable() const { return QDir(prog).filePath(QStringLiteral("jeu-de-lumiere")); }

    // The console itself, or through program (a shell in namespaces of the
    // test's own) given arguments.
    bool start(const QString &program = QString(), const QStringList &arguments = QStringList())
    {
        return launch(program, arguments) && saidOnce("prête", 20000);
    }

    bool launch(const QString &program = QString(), const QStringList &arguments = QStringList())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QDir root(dir.path());
        env.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));   // no window system at all
        console.setProcessEnvironment(env);
        if (program.isEmpty())
            console.start(executable(), {QStringLiteral("--headless"), QStringLiteral("--carte-virtuelle")});
        else
            console.start(program, arguments);
        return console.waitForStarted(10000);
    }

    bool saidOnce(const QByteArray &text, int ms)
    {
        return QTest::qWaitFor([&] { return (log += console.readAllStandardError()).contains(text); }, ms);
    }

    bool heardOnce(const QByteArray &text, int ms)
    {
        return QTest::qWaitFor([&] { return (heard += dump.readAllStandardOutput()).contains(text); }, ms);
    }

    // Switched on over OSC, lamps 1 and 8 lit by hand: the board is given a
    // pattern with lamps on.
    bool lightTwoLamps()
    {
        return oscsend(oscPort, {QStringLiteral("/jdl/interrupteur"), QStringLiteral("i"), QStringLiteral("1")})
            && heardOnce("/jdl/interrupteur i 1", 5000) && saidOnce("carte présente", 10000)
            && oscsend(oscPort, {QStringLiteral("/jdl/lampe/1"), QStringLiteral("i"), QStringLiteral("1")})
            && oscsend(oscPort, {QStringLiteral("/jdl/lampe/8"), QStringLiteral("i"), QStringLiteral("1")})
            && heardOnce("/jdl/lampe/8 i 1", 5000) && heard.contains("/jdl/lampe/1 i 1");
    }

    ~HeadlessRig()
    {
        if (console.state() != QProcess::NotRunning) {
            console.kill();
            console.waitForFinished(3000);
        }
        dump.kill();
        dump.waitForFinished(3000);
    }
};

bool liblToolsThere()
{
    return !QStandardPaths::findExecutable(QStringLiteral("oscsend")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("oscdump")).isEmpty();
}

} // namespace

class TestHeadless : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void drivenOverOscAndStoppedBySigterm();
    void everyEndingSignalEndsDark_data();
    void everyEndingSignalEndsDark();
    void sigpipeIsIgnored();
    void listensWhenItsAddressAppears();
    void noTokenNobodyCanLearn();
};

void TestHeadless::init()
{
    if (!liblToolsThere())
        JDL_SERVER_UNAVAILABLE(QStringLiteral("liblo-tools (oscsend, oscdump) is not installed"));
}

void TestHeadless::drivenOverOscAndStoppedBySigterm()
{
    HeadlessRig rig;
    QVERIFY(rig.prepare());
    const QMap<QString, QByteArray> before = digests(rig.prog);
    QVERIFY2(rig.start(), rig.log.constData());
    QVERIFY2(rig.log.contains(QStringLiteral("OSC : port UDP %1").arg(rig.oscPort).toUtf8()), rig.log.constData());
    QVERIFY2(rig.lightTwoLamps(), (rig.log + rig.heard).constData());

    ::kill(pid_t(rig.console.processId()), SIGTERM);
    QVERIFY(rig.console.waitForFinished(10000));
    rig.log += rig.console.readAllStandardError();
    QCOMPARE(rig.console.exitStatus(), QProcess::NormalExit);
    QCOMPARE(rig.console.exitCode(), 0);
    QVERIFY2(rig.log.contains("signal 15 reçu"), rig.log.constData());
    QVERIFY2(rig.log.contains("carte virtuelle : dernier motif reçu 0\n"), rig.log.constData());
    QVERIFY2(rig.log.contains("arrêtée"), rig.log.constData());
    // Nothing lost nor left behind: the same files, byte for byte.
    QCOMPARE(digests(rig.prog), before);
}

// Whatever signal ends it, and however close a second one comes, the board
// is left dark and the console ends in order.
void TestHeadless::everyEndingSignalEndsDark_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");   // 0: none
    QTest::addColumn<int>("apartUs");
    QTest::newRow("SIGINT") << int(SIGINT) << 0 << 0;
    QTest::newRow("SIGHUP") << int(SIGHUP) << 0 << 0;
    QTest::newRow("SIGQUIT") << int(SIGQUIT) << 0 << 0;
    QTest::newRow("SIGUSR1") << int(SIGUSR1) << 0 << 0;
    QTest::newRow("SIGUSR2") << int(SIGUSR2) << 0 << 0;
    QTest::newRow("SIGALRM") << int(SIGALRM) << 0 << 0;
    QTest::newRow("SIGRTMIN+3") << int(SIGRTMIN + 3) << 0 << 0;
    QTest::newRow("two SIGTERMs 150 µs apart") << int(SIGTERM) << int(SIGTERM) << 150;
    QTest::newRow("two SIGTERMs 350 µs apart") << int(SIGTERM) << int(SIGTERM) << 350;
    QTest::newRow("SIGTERM then SIGINT 250 µs apart") << int(SIGTERM) << int(SIGINT) << 250;
    QTest::newRow("two SIGTERMs 50 ms apart") << int(SIGTERM) << int(SIGTERM) << 50000;
}

void TestHeadless::everyEndingSignalEndsDark()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(int, apartUs);
    HeadlessRig rig;
    QVERIFY(rig.prepare());
    QVERIFY2(rig.start(), rig.log.constData());
    QVERIFY2(rig.lightTwoLamps(), (rig.log + rig.heard).constData());

    const pid_t pid = pid_t(rig.console.processId());
    QCOMPARE(::kill(pid, first), 0);
    if (second) {
        spinMicroseconds(apartUs);
        QCOMPARE(::kill(pid, second), 0);
    }
    QVERIFY(rig.console.waitForFinished(10000));
    rig.log += rig.console.readAllStandardError();
    // A second signal that a busy machine delivers only once the console
    // has ended in order (lamps off, "arrêtée" said) finds the default
    // action back: the end was whole, dark, before it.
    const bool endedBeforeTheSecond = second && rig.console.exitStatus() == QProcess::CrashExit
        && rig.console.exitCode() == second && rig.log.endsWith("arrêtée\n");
    QVERIFY2((rig.console.exitStatus() == QProcess::NormalExit && rig.console.exitCode() == 0) || endedBeforeTheSecond,
             qPrintable(QStringLiteral("ended by %1, status %2\n%3")
                            .arg(rig.console.exitStatus() == QProcess::CrashExit ? QStringLiteral("a signal") : QStringLiteral("exit"))
                            .arg(rig.console.exitCode())
                            .arg(QString::fromUtf8(rig.log))));
    // Two signals pending at once are delivered lowest number first
    // (SIGINT before SIGTERM): the one said is either.
    const bool firstSaid = rig.log.contains(QStringLiteral("signal %1 reçu").arg(first).toUtf8());
    const bool secondSaid = second && rig.log.contains(QStringLiteral("signal %1 reçu").arg(second).toUtf8());
    QVERIFY2(firstSaid || secondSaid, rig.log.constData());
    QVERIFY2(rig.log.contains("carte virtuelle : dernier motif reçu 0\n"), rig.log.constData());
}

void TestHeadless::sigpipeIsIgnored()
{
    HeadlessRig rig;
    QVERIFY(rig.prepare());
    QVERIFY2(rig.start(), rig.log.constData());
    const pid_t pid = pid_t(rig.console.processId());
    QCOMPARE(::kill(pid, SIGPIPE), 0);
    QVERIFY(!rig.console.waitForFinished(500));
    // Still playing: it answers OSC.
    QVERIFY(oscsend(rig.oscPort, {QStringLiteral("/jdl/interrupteur"), QStringLiteral("i"), QStringLiteral("1")}));
    QVERIFY(rig.heardOnce("/jdl/interrupteur i 1", 5000));
    QCOMPARE(::kill(pid, SIGTERM), 0);
    QVERIFY(rig.console.waitForFinished(10000));
    QCOMPARE(rig.console.exitStatus(), QProcess::NormalExit);
}

// Started before its network is up, in a network namespace of the test's
// own with no address: the web remote and OSC wait for their address, listen
// as soon as it is added (and say so), and stop when it goes.
void TestHeadless::listensWhenItsAddressAppears()
{
    if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("true")}) != 0)
        JDL_SERVER_UNAVAILABLE(QStringLiteral("no network namespace can be made here (unshare -rn)"));
    const QByteArray token = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG";
    HeadlessRig rig;
    QVERIFY(rig.prepare("Web=1\nAdresseWeb=10.77.0.1\nPortWeb=8480\nJeton=" + token
                        + "\nOSC=1\nAdresseOSC=10.77.0.1\nPortOSC=9000\n"));
    // A shell in the namespace, driven line by line.
    QVERIFY(rig.launch(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("sh"), QStringLiteral("-s")}));
    rig.console.write(QStringLiteral("'%1' --headless --carte-virtuelle & pid=$!\n").arg(rig.executable()).toUtf8());
    QVERIFY2(rig.saidOnce("prête", 20000), rig.log.constData());
    QVERIFY2(rig.log.contains("télécommande web : l'adresse 10.77.0.1 n'est pas (encore) sur cette machine"), rig.log.constData());
    QVERIFY2(rig.log.contains("OSC : l'adresse 10.77.0.1 n'est pas (encore) sur cette machine"), rig.log.constData());
    QVERIFY2(!rig.log.contains("ni télécommande ni OSC"), rig.log.constData());

    QElapsedTimer clock;
    clock.start();
    rig.console.write("ip link set lo up && ip addr add 10.77.0.1/32 dev lo\n");
    QVERIFY2(rig.saidOnce("l'adresse 10.77.0.1 est apparue : OSC à l'écoute sur le port UDP 9000", 10000), rig.log.constData());
    QVERIFY2(rig.saidOnce("l'adresse 10.77.0.1 est apparue : télécommande web à l'écoute sur http://10.77.0.1:8480/", 1000),
             rig.log.constData());
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    // It listens there: switched on over OSC.
    rig.console.write("oscsend 10.77.0.1 9000 /jdl/interrupteur i 1\n");
    QVERIFY2(rig.saidOnce("carte présente", 10000), rig.log.constData());

    rig.console.write("ip addr del 10.77.0.1/32 dev lo\n");
    QVERIFY2(rig.saidOnce("l'adresse 10.77.0.1 a disparu : OSC n'écoute plus", 10000), rig.log.constData());
    QVERIFY2(rig.saidOnce("l'adresse 10.77.0.1 a disparu : la télécommande web n'écoute plus", 1000), rig.log.constData());
    rig.console.write("kill -TERM $pid; wait $pid; echo fin $? >&2; exit\n");
    QVERIFY2(rig.saidOnce("fin 0", 10000), rig.log.constData());
    QVERIFY2(rig.log.contains("carte virtuelle : dernier motif reçu 0\n"), rig.log.constData());
    QVERIFY(rig.console.state() == QProcess::NotRunning || rig.console.waitForFinished(5000));
}

// A program folder and a home it cannot write, telecommande.ini turning the
// web remote on without a token: no token can be kept, so none is used and
// nothing listens; the log says so and never that the token is in the file.
void TestHeadless::noTokenNobodyCanLearn()
{
    if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-rm"), QStringLiteral("true")}) != 0)
        JDL_SERVER_UNAVAILABLE(QStringLiteral("no mount namespace can be made here (unshare -rm)"));
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    HeadlessRig rig;
    QVERIFY(rig.prepare("Web=1\nPortWeb=" + QByteArray::number(port) + "\n"));
    const QString home = QDir(rig.dir.path()).filePath(QStringLiteral("home"));
    const QMap<QString, QByteArray> before = digests(rig.prog);
    // Both folders read-only, for root too.
    const QString script = QStringLiteral("mount --bind -o ro '%1' '%1' && mount --bind -o ro '%2' '%2' && "
                                          "exec '%3' --headless")
                               .arg(rig.prog, home, rig.executable());
    QVERIFY(rig.start(QStringLiteral("unshare"), {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"), script}));
    QVERIFY2(rig.log.contains("la télécommande web reste arrêtée : son jeton d'appairage ne peut être écrit dans"),
             rig.log.constData());
    QVERIFY2(!rig.log.contains("jeton d'appairage dans"), rig.log.constData());
    QTcpSocket phone;
    phone.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!phone.waitForConnected(1000));
    ::kill(pid_t(rig.console.processId()), SIGTERM);
    QVERIFY(rig.console.waitForFinished(10000));
    QCOMPARE(digests(rig.prog), before);
}

QTEST_GUILESS_MAIN(TestHeadless)
#include "test_headless.moc"
