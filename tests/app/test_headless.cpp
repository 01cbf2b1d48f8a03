// The built console started with no window ("--headless"), with the virtual
// board and OSC turned on in its program folder's telecommande.ini: driven
// over OSC with liblo's oscsend (switch on, two lamps lit), heard through
// oscdump, then stopped by SIGTERM: the lamps go off at the board, it ends
// with status 0 and every file of its folder is as it was.

#include "support/privateserver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <csignal>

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

} // namespace

class TestHeadless : public QObject
{
    Q_OBJECT

private slots:
    void drivenOverOscAndStoppedBySigterm();
};

void TestHeadless::drivenOverOscAndStoppedBySigterm()
{
    if (QStandardPaths::findExecutable(QStringLiteral("oscsend")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("oscdump")).isEmpty())
        JDL_SERVER_UNAVAILABLE(QStringLiteral("liblo-tools (oscsend, oscdump) is not installed"));
    QTemporaryDir dir;
    const QDir root(dir.path());
    const QString prog = root.filePath(QStringLiteral("prog"));
    QVERIFY(root.mkpath(QStringLiteral("prog")) && root.mkpath(QStringLiteral("home")) && root.mkpath(QStringLiteral("run")));
    QFile::setPermissions(root.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    for (const QFileInfo &file : QDir(QStringLiteral(JDL_PROGRAM_DIR)).entryInfoList(QDir::Files))
        QVERIFY(QFile::copy(file.absoluteFilePath(), QDir(prog).filePath(file.fileName())));

    const quint16 oscPort = freeUdpPort();
    const quint16 dumpPort = freeUdpPort();
    QVERIFY(oscPort && dumpPort && oscPort != dumpPort);
    {
        QFile ini(QDir(prog).filePath(QStringLiteral("telecommande.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("OSC=1\nPortOSC=%1\nRetourOSC=127.0.0.1:%2\n").arg(oscPort).arg(dumpPort).toUtf8());
    }
    const QMap<QString, QByteArray> before = digests(prog);

    QProcess dump;
    dump.start(QStringLiteral("oscdump"), {QStringLiteral("-L"), QString::number(dumpPort)});
    QVERIFY(dump.waitForStarted(5000));

    QProcess console;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));   // no window system at all
    console.setProcessEnvironment(env);
    console.start(QDir(prog).filePath(QStringLiteral("jeu-de-lumiere")), {QStringLiteral("--headless"), QStringLiteral("--carte-virtuelle")});
    QVERIFY(console.waitForStarted(10000));
    QByteArray log;
    QTRY_VERIFY_WITH_TIMEOUT((log += console.readAllStandardError()).contains("prête"), 20000);
    QVERIFY2(log.contains(QStringLiteral("OSC : port UDP %1").arg(oscPort).toUtf8()), log.constData());

    // Switched on, then lamps 1 and 8 lit by hand: the lamps' live state
    // comes back over OSC.
    QVERIFY(oscsend(oscPort, {QStringLiteral("/jdl/interrupteur"), QStringLiteral("i"), QStringLiteral("1")}));
    QByteArray heard;
    QTRY_VERIFY_WITH_TIMEOUT((heard += dump.readAllStandardOutput()).contains("/jdl/interrupteur i 1"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT((log += console.readAllStandardError()).contains("carte présente"), 10000);
    QVERIFY(oscsend(oscPort, {QStringLiteral("/jdl/lampe/1"), QStringLiteral("i"), QStringLiteral("1")}));
    QVERIFY(oscsend(oscPort, {QStringLiteral("/jdl/lampe/8"), QStringLiteral("i"), QStringLiteral("1")}));
    QTRY_VERIFY2_WITH_TIMEOUT((heard += dump.readAllStandardOutput()).contains("/jdl/lampe/8 i 1"), heard.constData(), 5000);
    QVERIFY2(heard.contains("/jdl/lampe/1 i 1"), heard.constData());

    ::kill(pid_t(console.processId()), SIGTERM);
    QVERIFY(console.waitForFinished(10000));
    log += console.readAllStandardError();
    QCOMPARE(console.exitStatus(), QProcess::NormalExit);
    QCOMPARE(console.exitCode(), 0);
    QVERIFY2(log.contains("signal 15 reçu"), log.constData());
    QVERIFY2(log.contains("carte virtuelle : dernier motif reçu 0\n"), log.constData());
    QVERIFY2(log.contains("arrêtée"), log.constData());
    // Nothing lost nor left behind: the same files, byte for byte.
    QCOMPARE(digests(prog), before);
    dump.kill();
    dump.waitForFinished(3000);
}

QTEST_GUILESS_MAIN(TestHeadless)
#include "test_headless.moc"
