// OSC against the whole console with the virtual board, through liblo's own
// tools: oscsend moves a fader and presses an animation button, oscdump
// hears the feedback; junk, unknown and out-of-range messages move nothing
// and are counted.

#include "support/consolefixture.h"
#include "support/privateserver.h"
#include "backend/deskcontrols.h"
#include "core/deskgeometry.h"
#include "remote/oscserver.h"

#include <QProcess>
#include <QStandardPaths>
#include <QUdpSocket>
#include <QtTest>

using namespace jdl;
using namespace jdl::e2e;

namespace {

// Runs liblo's oscsend to 127.0.0.1:port.
bool oscsend(quint16 port, const QStringList &message)
{
    QProcess p;
    p.start(QStringLiteral("oscsend"), QStringList{QStringLiteral("127.0.0.1"), QString::number(port)} + message);
    return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

int faderLevel(ConsoleBackend &console, int k)
{
    return console.controls().find(deskcontrol::fader(k))->value();
}

} // namespace

class TestOsc : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void faderButtonAndFeedback();
    void junkMovesNothing();

private:
    bool m_tools = false;
};

void TestOsc::initTestCase()
{
    m_tools = !QStandardPaths::findExecutable(QStringLiteral("oscsend")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("oscdump")).isEmpty();
}

void TestOsc::faderButtonAndFeedback()
{
    if (!m_tools)
        JDL_SERVER_UNAVAILABLE(QStringLiteral("liblo-tools (oscsend, oscdump) is not installed"));
    ConsoleFixture f;
    f.console->start();
    QVERIFY(f.plugBoard());
    QVERIFY(f.switchOnLinked());

    // oscdump listens where feedback also goes.
    QUdpSocket probe;
    QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
    const quint16 dumpPort = probe.localPort();
    probe.close();
    QProcess dump;
    dump.start(QStringLiteral("oscdump"), {QStringLiteral("-L"), QString::number(dumpPort)});
    QVERIFY(dump.waitForStarted(5000));
    QTest::qWait(300);

    OscServer osc(f.console->controls());
    osc.setTargets({QStringLiteral("127.0.0.1:%1").arg(dumpPort)});
    QVERIFY(osc.start(QHostAddress::LocalHost, 0));
    const quint16 port = osc.port();
    QVERIFY(port != 0);

    // A fader to its top (level 0), another to a level.
    QVERIFY(oscsend(port, {QStringLiteral("/jdl/fader/3"), QStringLiteral("f"), QStringLiteral("1.0")}));
    QTRY_COMPARE(faderLevel(*f.console, 2), 0);
    QVERIFY(oscsend(port, {QStringLiteral("/jdl/fader/5"), QStringLiteral("i"), QStringLiteral("7")}));
    QTRY_COMPARE(faderLevel(*f.console, 4), 7);

    // An animation button: it runs, and its stream reaches the board.
    const quint64 before = f.board->reportsReceived();
    QVERIFY(oscsend(port, {QStringLiteral("/jdl/bouton/1"), QStringLiteral("i"), QStringLiteral("1")}));
    QTRY_VERIFY(f.console->show()->isAnimationButtonActive(0));
    QTRY_VERIFY(f.board->reportsReceived() > before + 3);

    // Feedback: oscdump heard the fader and the button, at their addresses.
    QByteArray heard;
    QTRY_VERIFY_WITH_TIMEOUT((heard += dump.readAllStandardOutput()).contains("/jdl/bouton/1 i 1"), 5000);
    QVERIFY2(heard.contains("/jdl/fader/3 f 1.0"), heard.constData());
    QVERIFY2(heard.contains("/jdl/fader/5 f 0.65"), heard.constData());   // level 7 of 0..20, bottom 20
    QCOMPARE(osc.counts().acted, quint64(3));
    QCOMPARE(osc.counts().ignored, quint64(0));
    dump.kill();
    dump.waitForFinished(3000);
}

void TestOsc::junkMovesNothing()
{
    if (!m_tools)
        JDL_SERVER_UNAVAILABLE(QStringLiteral("liblo-tools (oscsend, oscdump) is not installed"));
    ConsoleFixture f;
    f.console->start();
    QVERIFY(f.plugBoard());
    QVERIFY(f.switchOnLinked());
    OscServer osc(f.console->controls());
    QVERIFY(osc.start(QHostAddress::LocalHost, 0));
    const quint16 port = osc.port();
    // Every control but the lamps, which the flasher moves meanwhile (at
    // the screen's frames, the first ones a few frames after switching on).
    const auto unmovedByTheShow = [&f] {
        QList<int> out;
        for (const Control *c : f.console->controls().controls()) {
            if (!c->name().startsWith(QStringLiteral("lampe ")))
                out.append(c->value());
        }
        return out;
    };
    const QList<int> values = unmovedByTheShow();

    const QList<QStringList> refused = {
        {QStringLiteral("/jdl/fader/3"), QStringLiteral("f"), QStringLiteral("1.5")},
        {QStringLiteral("/jdl/fader/3"), QStringLiteral("i"), QStringLiteral("99")},
        {QStringLiteral("/jdl/bouton/16"), QStringLiteral("i"), QStringLiteral("1")},
        {QStringLiteral("/jdl/interrupteur"), QStringLiteral("s"), QStringLiteral("0")},
        {QStringLiteral("/jdl/interrupteur"), QStringLiteral("ii"), QStringLiteral("0"), QStringLiteral("0")},
        {QStringLiteral("/jdl"), QStringLiteral("i"), QStringLiteral("0")},
    };
    for (const QStringList &m : refused)
        QVERIFY(oscsend(port, m));
    QUdpSocket raw;
    raw.writeDatagram(QByteArray("not osc at all"), QHostAddress::LocalHost, port);
    raw.writeDatagram(QByteArray("/jdl/interrupteur\0\0\0,i\0\0", 24), QHostAddress::LocalHost, port);   // cut short
    QTRY_COMPARE(osc.counts().ignored, quint64(refused.size() + 2));
    QCOMPARE(osc.counts().acted, quint64(0));
    QVERIFY(f.console->desk()->isSwitchedOn());
    QCOMPARE(unmovedByTheShow(), values);
}

QTEST_MAIN(TestOsc)
#include "test_osc.moc"
