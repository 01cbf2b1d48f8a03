// OSC against the whole console with the virtual board, through liblo's own
// tools: oscsend moves a fader and presses an animation button, oscdump
// hears the feedback; junk, unknown and out-of-range messages move nothing
// and are counted. A hold is its host's, whatever port each message comes
// from, and goes with the host's silence; bundles and address patterns
// act; a burst does not stop OSC; feedback goes to the listed targets
// alone, bounded; a host out of the allowed list moves nothing.

#include "support/consolefixture.h"
#include "support/privateserver.h"
#include "backend/deskcontrols.h"
#include "core/deskgeometry.h"
#include "remote/oscserver.h"
#include "remote/remotecommand.h"

#include <QElapsedTimer>
#include <QThread>
#include <QNetworkDatagram>
#include <QProcess>
#include <QStandardPaths>
#include <QUdpSocket>
#include <QtTest>
#include <QtEndian>

#include <lo/lo.h>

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

// One OSC message: an address and int32 arguments ('i') or floats ('f').
QByteArray oscMessage(const char *address, const char *types = "", QList<double> values = {})
{
    lo_message m = lo_message_new();
    for (int i = 0; types[i]; ++i) {
        if (types[i] == 'i')
            lo_message_add_int32(m, int(values.value(i)));
        else
            lo_message_add_float(m, float(values.value(i)));
    }
    std::size_t size = 0;
    void *bytes = lo_message_serialise(m, address, nullptr, &size);
    const QByteArray out(static_cast<const char *>(bytes), qsizetype(size));
    std::free(bytes);
    lo_message_free(m);
    return out;
}

// An OSC bundle, "immediately", of these elements.
QByteArray oscBundle(const QList<QByteArray> &elements)
{
    QByteArray out("#bundle\0", 8);
    out += QByteArray("\0\0\0\0\0\0\0\1", 8);
    for (const QByteArray &e : elements) {
        char size[4];
        qToBigEndian<quint32>(quint32(e.size()), size);
        out += QByteArray(size, 4) + e;
    }
    return out;
}

// A sender bound to one loopback address (127.0.0.2 is another host to the
// console), which also hears whatever comes back to it.
struct Sender {
    QUdpSocket socket;
    bool bound = false;
    explicit Sender(const char *address = "127.0.0.1") { bound = socket.bind(QHostAddress(QString::fromLatin1(address)), 0); }
    void send(const QByteArray &packet, quint16 port) { socket.writeDatagram(packet, QHostAddress::LocalHost, port); }
    int heard()
    {
        int n = 0;
        while (socket.hasPendingDatagrams()) {
            socket.receiveDatagram();
            ++n;
        }
        return n;
    }
};


} // namespace

class TestOsc : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void faderButtonAndFeedback();
    void junkMovesNothing();
    void holdIsTheHostsWhateverItsPort_data();
    void holdIsTheHostsWhateverItsPort();
    void silentHostsHoldsGo();
    void bundlesAndPatterns();
    void burstDoesNotStopReading();
    void feedbackOnlyToTargetsAndBounded();
    void allowedHosts();
    void waitingMessagesBoundedInBytes();
    void listensOnEachKindOfAddress_data();
    void listensOnEachKindOfAddress();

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

    // Every control but the lamps, which show what the flasher lights.
    const auto values = [&] {
        QList<int> out;
        for (const Control *c : f.console->controls().controls()) {
            if (!c->name().startsWith(QLatin1String("lampe ")))
                out.append(c->value());
        }
        return out;
    };
    const QList<int> before = values();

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
    QCOMPARE(values(), before);
}

// Held by oscsend, let go by oscsend from another port; another host's
// "i 0" does not let go what it never held.
void TestOsc::holdIsTheHostsWhateverItsPort_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("heldPattern");   // the lamps at the board while held
    QTest::newRow("flash") << QStringLiteral("/jdl/flash") << 0xFF;
    QTest::newRow("blackout maintenu") << QStringLiteral("/jdl/blackout-maintenu") << 0;
}

void TestOsc::holdIsTheHostsWhateverItsPort()
{
    if (!m_tools)
        JDL_SERVER_UNAVAILABLE(QStringLiteral("liblo-tools (oscsend, oscdump) is not installed"));
    QFETCH(QString, address);
    QFETCH(int, heldPattern);
    ConsoleFixture f;
    f.console->start();
    QVERIFY(f.plugBoard());
    QVERIFY(f.switchOnLinked());
    QUdpSocket target;
    QVERIFY(target.bind(QHostAddress::LocalHost, 0));
    OscServer osc(f.console->controls());
    osc.setTargets({QStringLiteral("127.0.0.1:%1").arg(target.localPort())});
    QVERIFY(osc.start(QHostAddress::LocalHost, 0));
    const quint16 port = osc.port();
    const bool flash = address.endsWith(QLatin1String("flash"));
    const auto held = [&] { return flash ? f.console->desk()->isFlashOn() : f.console->desk()->isBlackoutOn(); };
    const auto pattern = [&] {
        const QList<int> patterns = lampPatterns(f.board->log());
        return patterns.isEmpty() ? -1 : patterns.last();
    };

    // Lamp 1 full, so that a blackout shows.
    QVERIFY(oscsend(port, {QStringLiteral("/jdl/fader/1"), QStringLiteral("f"), QStringLiteral("1.0")}));
    QTRY_VERIFY(pattern() > 0 && pattern() != 0xFF);

    QVERIFY(oscsend(port, {address, QStringLiteral("i"), QStringLiteral("1")}));
    QTRY_VERIFY(held());
    QTRY_COMPARE(pattern(), heldPattern);

    Sender other("127.0.0.2");
    QVERIFY(other.bound);
    other.send(oscMessage(address.toLatin1().constData(), "i", {0}), port);
    QTRY_COMPARE(osc.counts().acted, quint64(3));
    QTest::qWait(100);
    QVERIFY(held());

    QVERIFY(oscsend(port, {address, QStringLiteral("i"), QStringLiteral("0")}));   // from a new port
    QTRY_VERIFY(!held());
    QTRY_VERIFY(pattern() != heldPattern);
    QCOMPARE(osc.clients().size(), 2);   // two hosts, whatever the ports
    // The release went back to the target.
    QByteArray last;
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
        while (target.hasPendingDatagrams()) {
            const QByteArray d = target.receiveDatagram().data();
            if (d.startsWith(address.toLatin1() + '\0'))
                last = d;
        }
        return last == oscMessage(address.toLatin1().constData(), "i", {0});
    }()), 3000);
}

// A host's holds go when it falls silent (the bound shortened here), not
// while it keeps talking, and when the server stops.
void TestOsc::silentHostsHoldsGo()
{
    ConsoleFixture f;
    f.console->start();
    QVERIFY(f.plugBoard());
    QVERIFY(f.switchOnLinked());
    OscServer osc(f.console->controls());
    constexpr int kSilenceMs = 400;
    osc.setForgetAfterMs(kSilenceMs);
    QVERIFY(osc.start(QHostAddress::LocalHost, 0));
    Sender s;

    QElapsedTimer talking;
    talking.start();
    while (talking.elapsed() < 3 * kSilenceMs) {
        s.send(oscMessage("/jdl/flash", "i", {1}), osc.port());
        QTest::qWait(kSilenceMs / 4);
        QVERIFY(f.console->desk()->isFlashOn());
    }
    QElapsedTimer silent;
    silent.start();
    QTRY_VERIFY_WITH_TIMEOUT(!f.console->desk()->isFlashOn(), 5000);
    QVERIFY(silent.elapsed() >= kSilenceMs - kSilenceMs / 4);
    QVERIFY(osc.clients().isEmpty());

    osc.setForgetAfterMs(OscServer::kForgetAfterMs);
    s.send(oscMessage("/jdl/blackout-maintenu", "i", {1}), osc.port());
    QTRY_VERIFY(f.console->desk()->isBlackoutOn());
    osc.stop();
    QVERIFY(!f.console->desk()->isBlackoutOn());
}

// Bundles (nested too) and address patterns act; each message of a bundle
// is checked alone; a malformed bundle, a pattern that names nothing or
// whose every control refuses the value, or a too wild one does nothing.
void TestOsc::bundlesAndPatterns()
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
    ControlRegistry &controls = f.console->controls();
    const int general = faderLevel(*f.console, 8);
    Sender s;

    QByteArray overrun = oscBundle({oscMessage("/jdl/fader/6", "i", {2})});
    overrun[19] = char(overrun.at(19) + 4);   // the element's length runs past the end
    struct Case {
        const char *name;
        QByteArray packet;      // sent as is, or
        QStringList oscsend;    // by oscsend
        quint64 acted;
        quint64 ignored;
        std::function<bool()> done;
    };
    const QList<Case> cases = {
        {"bundle", oscBundle({oscMessage("/jdl/blackout", "i", {1})}), {}, 1, 0,
         [&] { return f.console->desk()->isBlackoutOn(); }},
        {"pattern", {}, {QStringLiteral("/jdl/fader/*"), QStringLiteral("f"), QStringLiteral("0.5")}, 1, 0,
         [&] {
             for (int k = 0; k < 8; ++k) {
                 if (faderLevel(*f.console, k) != 10)
                     return false;
             }
             return faderLevel(*f.console, 8) == general;
         }},
        {"nested bundles",
         oscBundle({oscBundle({oscMessage("/jdl/pas-par-temps", "i", {2})}), oscMessage("/jdl/fader/3", "i", {4})}), {}, 2, 0,
         [&] { return controls.find(QStringLiteral("pas-par-temps"))->value() == 2 && faderLevel(*f.console, 2) == 4; }},
        {"bundle, one message out of range",
         oscBundle({oscMessage("/jdl/fader/4", "i", {3}), oscMessage("/jdl/fader/4", "i", {99})}), {}, 1, 1,
         [&] { return faderLevel(*f.console, 3) == 3; }},
        {"malformed bundle", overrun, {}, 0, 1, [&] { return faderLevel(*f.console, 5) == 10; }},
        {"pattern, out of range everywhere", oscMessage("/jdl/fader/[1-2]", "i", {99}), {}, 0, 1,
         [&] { return faderLevel(*f.console, 0) == 10; }},
        {"pattern naming nothing", oscMessage("/jdl/rien/*", "i", {1}), {}, 0, 1, [] { return true; }},
        {"pattern too wild", oscMessage("/jdl/*e*e*e*e*e", "i", {1}), {}, 0, 1, [] { return true; }},
        {"braces", oscMessage("/jdl/fader/{7,8}", "i", {0}), {}, 1, 0,
         [&] { return faderLevel(*f.console, 6) == 0 && faderLevel(*f.console, 7) == 0 && faderLevel(*f.console, 5) == 10; }},
    };
    for (const Case &c : cases) {
        const OscServer::Counts before = osc.counts();
        if (c.oscsend.isEmpty())
            s.send(c.packet, port);
        else
            QVERIFY(oscsend(port, c.oscsend));
        QTRY_VERIFY2(osc.counts().acted + osc.counts().ignored == before.acted + before.ignored + c.acted + c.ignored,
                     c.name);
        QVERIFY2(c.done(), c.name);
        QCOMPARE(osc.counts().acted, before.acted + c.acted);
        QCOMPARE(osc.counts().ignored, before.ignored + c.ignored);
    }
}

// A burst from one port far over what a turn does, then one over what a
// host may send and what can wait: every message read is counted, and the
// next message (once the host's second is over) is acted on.
void TestOsc::burstDoesNotStopReading()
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
    Sender s;
    const auto settled = [&] {
        const OscServer::Counts c = osc.counts();
        return c.acted + c.ignored + c.dropped + c.refused == c.received;
    };

    for (int i = 0; i < 900; ++i) {
        s.send(oscMessage("/jdl/fader/5", "i", {double(i % 21)}), port);
        if (i % 100 == 99)
            QThread::usleep(500);   // within what the kernel holds for the socket
    }
    QVERIFY(oscsend(port, {QStringLiteral("/jdl/fader/3"), QStringLiteral("f"), QStringLiteral("1.0")}));
    QTRY_COMPARE_WITH_TIMEOUT(faderLevel(*f.console, 2), 0, 5000);
    QTRY_VERIFY(settled());
    QVERIFY(osc.counts().acted > quint64(OscServer::kMaxMessagesPerTurn));

    for (int i = 0; i < 5000; ++i)
        s.send(oscMessage("/jdl/fader/5", "i", {double(i % 21)}), port);
    QTRY_VERIFY(settled());
    QTest::qWait(1100);
    QVERIFY(oscsend(port, {QStringLiteral("/jdl/fader/3"), QStringLiteral("f"), QStringLiteral("0.0")}));
    QTRY_COMPARE_WITH_TIMEOUT(faderLevel(*f.console, 2), 20, 5000);
    QTRY_VERIFY(settled());
    const OscServer::Counts c = osc.counts();
    QVERIFY(c.dropped > 0);
    QVERIFY(c.received > 2000);
}

// A forged sender (127.0.0.2) and one on this computer that is not a target
// get nothing back, however long the lamps run; the listed target gets the
// changes, at most kMaxFeedbackPerFlush each kFeedbackIntervalMs, the last
// value of each among them.
void TestOsc::feedbackOnlyToTargetsAndBounded()
{
    ConsoleFixture f;
    f.console->start();
    QVERIFY(f.plugBoard());
    QVERIFY(f.switchOnLinked());
    QUdpSocket target;
    QVERIFY(target.bind(QHostAddress::LocalHost, 0));
    target.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1 << 20);
    OscServer osc(f.console->controls());
    osc.setTargets({QStringLiteral("127.0.0.1:%1").arg(target.localPort())});
    QVERIFY(osc.start(QHostAddress::LocalHost, 0));
    const quint16 port = osc.port();
    Sender forged("127.0.0.2");
    Sender local;
    QVERIFY(forged.bound && local.bound);

    forged.send(oscMessage("/jdl/bouton/1", "i", {1}), port);
    forged.send(oscMessage("/jdl/fader/3", "f", {1.0}), port);
    QTRY_COMPARE(osc.counts().acted, quint64(2));
    QTRY_VERIFY(f.console->show()->isAnimationButtonActive(0));

    QElapsedTimer window;
    window.start();
    int atTarget = 0;
    QHash<QByteArray, QByteArray> lastOf;
    const auto listen = [&] {
        while (target.hasPendingDatagrams()) {
            const QByteArray d = target.receiveDatagram().data();
            lastOf.insert(QByteArray(d.constData()), d);
            ++atTarget;
        }
    };
    for (int i = 0; i < 800; ++i) {
        local.send(oscMessage(remotemessage::oscAddress(deskcontrol::fader(i % 8)).constData(), "i", {double(i % 21)}), port);
        if (i % 50 == 0) {
            QTest::qWait(5);
            listen();
        }
    }
    local.send(oscMessage("/jdl/fader/8", "i", {7}), port);
    const bool last = QTest::qWaitFor([&] { listen(); return lastOf.value("/jdl/fader/8") == oscMessage("/jdl/fader/8", "f", {0.65}); }, 5000);
    QVERIFY2(last, qPrintable(QStringLiteral("%1 received, %2 acted, %3 dropped, level %4, last heard %5, %6 heard")
                                  .arg(osc.counts().received).arg(osc.counts().acted).arg(osc.counts().dropped)
                                  .arg(faderLevel(*f.console, 7)).arg(QString::fromLatin1(lastOf.value("/jdl/fader/8").toHex())).arg(atTarget)));
    QTest::qWait(300);
    listen();
    const qint64 ms = window.elapsed();
    QVERIFY(osc.counts().acted > 100);
    QVERIFY(atTarget > 0);
    const qint64 bound = (ms / OscServer::kFeedbackIntervalMs + 2) * OscServer::kMaxFeedbackPerFlush;
    QVERIFY2(atTarget <= bound, qPrintable(QStringLiteral("%1 datagrams in %2 ms").arg(atTarget).arg(ms)));
    QCOMPARE(forged.heard(), 0);
    QCOMPARE(local.heard(), 0);
}

// With an allowed list, another host's datagrams are refused and counted,
// a bundle as one; the listed host drives; an empty list lets anyone.
void TestOsc::allowedHosts()
{
    ConsoleFixture f;
    f.console->start();
    QVERIFY(f.plugBoard());
    QVERIFY(f.switchOnLinked());
    OscServer osc(f.console->controls());
    osc.setAllowedHosts({QHostAddress(QStringLiteral("127.0.0.2"))});
    QVERIFY(osc.start(QHostAddress::LocalHost, 0));
    const quint16 port = osc.port();
    Sender listed("127.0.0.2");
    Sender other;
    QVERIFY(listed.bound && other.bound);
    const int level = faderLevel(*f.console, 2);

    other.send(oscMessage("/jdl/fader/3", "f", {1.0}), port);
    other.send(oscBundle({oscMessage("/jdl/fader/3", "f", {1.0}), oscMessage("/jdl/blackout", "i", {1})}), port);
    QTRY_COMPARE(osc.counts().refused, quint64(2));
    QCOMPARE(osc.counts().acted, quint64(0));
    QCOMPARE(faderLevel(*f.console, 2), level);
    QVERIFY(!f.console->desk()->isBlackoutOn());

    listed.send(oscMessage("/jdl/fader/3", "f", {0.5}), port);
    QTRY_COMPARE(faderLevel(*f.console, 2), 10);

    osc.setAllowedHosts({});
    other.send(oscMessage("/jdl/fader/3", "f", {1.0}), port);
    QTRY_COMPARE(faderLevel(*f.console, 2), 0);
    QCOMPARE(osc.counts().refused, quint64(2));
    QCOMPARE(osc.counts().acted, quint64(2));
}

// While the registry's thread is busy (here: this test, sending), what
// waits for it is bounded in bytes: of forty messages of 60 000 bytes, the
// rest past a megabyte is dropped and counted, never kept.
void TestOsc::waitingMessagesBoundedInBytes()
{
    ConsoleFixture f;
    f.console->start();
    OscServer osc(f.console->controls());
    QVERIFY(osc.start(QHostAddress::LocalHost, 0));
    lo_message m = lo_message_new();
    lo_message_add_string(m, QByteArray(60000, 'x').constData());
    std::size_t size = 0;
    void *bytes = lo_message_serialise(m, "/jdl/fader/5", nullptr, &size);
    const QByteArray big(static_cast<const char *>(bytes), qsizetype(size));
    std::free(bytes);
    lo_message_free(m);

    Sender s;
    constexpr int kSent = 40;
    QElapsedTimer reading;
    for (int i = 0; i < kSent; ++i) {
        s.send(big, osc.port());
        // No event loop here: OSC's thread reads, nothing is done.
        reading.start();
        while (osc.counts().received < quint64(i + 1) && reading.elapsed() < 2000)
            QThread::usleep(200);
    }
    const OscServer::Counts queued = osc.counts();
    QCOMPARE(queued.received, quint64(kSent));
    QCOMPARE(queued.acted + queued.ignored, quint64(0));
    const quint64 fits = quint64(OscServer::kMaxQueuedBytes / big.size());
    QCOMPARE(queued.dropped, quint64(kSent) - fits);
    // Then what waited is done (a string for a fader: ignored).
    QTRY_COMPARE(osc.counts().ignored, fits);
}

// IPv4, IPv6 and both: a message from the loopback acts, its host is one
// (an IPv4 sender on a socket of both is still 127.0.0.1), and the feedback
// reaches an IPv4 target.
void TestOsc::listensOnEachKindOfAddress_data()
{
    QTest::addColumn<QHostAddress>("listen");
    QTest::addColumn<QHostAddress>("from");
    QTest::newRow("IPv4") << QHostAddress(QHostAddress::AnyIPv4) << QHostAddress(QHostAddress::LocalHost);
    QTest::newRow("both, IPv4 sender") << QHostAddress(QHostAddress::Any) << QHostAddress(QHostAddress::LocalHost);
    QTest::newRow("IPv6") << QHostAddress(QHostAddress::LocalHostIPv6) << QHostAddress(QHostAddress::LocalHostIPv6);
}

void TestOsc::listensOnEachKindOfAddress()
{
    QFETCH(QHostAddress, listen);
    QFETCH(QHostAddress, from);
    ConsoleFixture f;
    f.console->start();
    QUdpSocket target;
    if (!target.bind(from, 0))
        QSKIP("this computer has no IPv6 loopback");
    OscServer osc(f.console->controls());
    osc.setTargets({OscServer::Peer{from, target.localPort()}.text()});
    QVERIFY(osc.start(listen, 0));
    const QHostAddress to = from.protocol() == QAbstractSocket::IPv6Protocol ? from : QHostAddress(QHostAddress::LocalHost);
    for (int i = 0; i < 2; ++i) {   // two ports, one host
        QUdpSocket again;
        QVERIFY(again.bind(from, 0));
        again.writeDatagram(oscMessage("/jdl/fader/2", "i", {double(3 + i)}), to, osc.port());
        QTRY_COMPARE(faderLevel(*f.console, 1), 3 + i);
    }
    QCOMPARE(osc.clients().size(), 1);
    QCOMPARE(OscServer::hostText(osc.clients().first().address), from.toString());
    QTRY_VERIFY(target.hasPendingDatagrams());
    QVERIFY(target.receiveDatagram().data().startsWith("/jdl/fader/2"));
}

QTEST_MAIN(TestOsc)
#include "test_osc.moc"
