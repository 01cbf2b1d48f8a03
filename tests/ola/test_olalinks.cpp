// The OLA output and input on their own, against an olad of the test's own.

#include "ola/olainput.h"
#include "ola/olaoutput.h"
#include "olaprobe.h"
#include "privateolad.h"
#include "core/steadyclock.h"
#include "support/privateserver.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <mutex>
#include <vector>

using namespace jdl;
using jdl::testing::OlaProbe;
using jdl::testing::PrivateOlad;

namespace {

constexpr int kLost = -1;   // in a PatternLog: the input said the source is lost

// Patterns an input hands over, and its losses, from its thread.
struct PatternLog {
    mutable std::mutex mutex;
    QList<int> patterns;
    qint64 lostAtNs = 0;
    void add(int p)
    {
        std::lock_guard<std::mutex> lock(mutex);
        patterns.append(p);
        if (p == kLost)
            lostAtNs = steadyClockNs();
    }
    QList<int> all() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return patterns;
    }
    qint64 lostAt() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lostAtNs;
    }
};

constexpr qint64 kMs = 1'000'000;

QByteArray channels(std::initializer_list<std::pair<int, int>> values, int size = 512)
{
    QByteArray out(size, '\0');
    for (const auto &[channel, value] : values)
        out[channel - 1] = static_cast<char>(value);
    return out;
}

// A loopback relay between an input and olad, so that olad can go away for
// the input alone and come back holding what it was given meanwhile: cut()
// closes the relay's connections and stops listening; listen() again on
// the same port brings olad back.
class OladRelay : public QObject
{
public:
    explicit OladRelay(quint16 oladPort) : m_olad(oladPort)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, &OladRelay::accept);
    }
    bool listen()
    {
        if (!m_server.listen(QHostAddress::LocalHost, m_port))
            return false;
        m_port = m_server.serverPort();
        return true;
    }
    quint16 port() const { return m_port; }
    void cut()
    {
        m_server.close();
        for (QTcpSocket *socket : std::as_const(m_sockets)) {
            socket->abort();
            socket->deleteLater();
        }
        m_sockets.clear();
    }

private:
    void accept()
    {
        while (QTcpSocket *in = m_server.nextPendingConnection()) {
            auto *out = new QTcpSocket(this);
            in->setParent(this);
            m_sockets << in << out;
            // What the input sends before olad's side is up waits in its socket.
            const auto forward = [in, out] {
                if (out->state() == QAbstractSocket::ConnectedState)
                    out->write(in->readAll());
            };
            QObject::connect(in, &QTcpSocket::readyRead, out, forward);
            QObject::connect(out, &QTcpSocket::connected, out, forward);
            QObject::connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
            QObject::connect(in, &QTcpSocket::disconnected, out, &QTcpSocket::abort);
            QObject::connect(out, &QTcpSocket::disconnected, in, &QTcpSocket::abort);
            out->connectToHost(QHostAddress::LocalHost, m_olad);
        }
    }

    quint16 m_olad;
    quint16 m_port = 0;
    QTcpServer m_server;
    QList<QTcpSocket *> m_sockets;
};

} // namespace

class TestOlaLinks : public QObject
{
    Q_OBJECT
private slots:
    void frameCarriesThePattern_data();
    void frameCarriesThePattern();
    void patternFromChannels_data();
    void patternFromChannels();
    void outputStreamsToTheUniverse();
    void inputHandsOverChangedPatterns();
    void inputLosesASilentSource();
    void linksWaitForOladAndComeBack();
    void inputTakesWhatOladHolds();
};

void TestOlaLinks::frameCarriesThePattern_data()
{
    QTest::addColumn<int>("pattern");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("onLevel");
    QTest::newRow("first channels, full level") << 0xA5 << 1 << 255;
    QTest::newRow("middle, level 200") << 0x3C << 100 << 200;
    QTest::newRow("last address reaches 512") << 0x81 << 505 << 1;
    QTest::newRow("all lit") << 0xFF << 17 << 128;
    QTest::newRow("all dark") << 0x00 << 17 << 255;
}

void TestOlaLinks::frameCarriesThePattern()
{
    QFETCH(int, pattern);
    QFETCH(int, address);
    QFETCH(int, onLevel);
    const OlaOutput::Target target{1, address, onLevel, kOlaDefaultPort};
    const auto frame = OlaOutput::frame(static_cast<quint8>(pattern), target);
    for (int channel = 1; channel <= kDmxUniverseSize; ++channel) {
        const int bit = channel - address;
        const int expected = (bit >= 0 && bit < 8 && ((pattern >> bit) & 1)) ? onLevel : 0;
        QCOMPARE(int(frame[static_cast<size_t>(channel - 1)]), expected);
    }
}

void TestOlaLinks::patternFromChannels_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("pattern");
    QTest::newRow("threshold: 127 dark, 128 lit") << channels({{1, 127}, {2, 128}, {3, 255}}) << 1 << 0x06;
    QTest::newRow("from an address, outside ignored") << channels({{9, 255}, {10, 200}, {17, 255}, {18, 255}}) << 10 << 0x81;
    QTest::newRow("last address") << channels({{505, 130}, {512, 250}}) << 505 << 0x81;
    QTest::newRow("short frame: missing channels dark") << channels({{1, 255}, {2, 255}}, 2) << 1 << 0x03;
    QTest::newRow("empty frame") << QByteArray() << 1 << 0;
}

void TestOlaLinks::patternFromChannels()
{
    QFETCH(QByteArray, data);
    QFETCH(int, address);
    QFETCH(int, pattern);
    QCOMPARE(int(OlaInput::patternFromChannels(reinterpret_cast<const quint8 *>(data.constData()),
                                               data.size(), address)),
             pattern);
}

void TestOlaLinks::outputStreamsToTheUniverse()
{
    JDL_START_PRIVATE_OLAD(olad);
    OlaProbe probe(olad.port(), 3);
    QVERIFY2(probe.connect(), qPrintable(olad.log()));

    OlaOutput output;
    output.start(OlaOutput::Target{3, 20, 180, olad.port()});
    QTRY_COMPARE(output.state(), OlaLinkState::Connected);
    const QList<int> sent{0x01, 0x02, 0x84, 0xFF, 0x00, 0x5A};
    for (const int p : sent) {
        output.sendPattern(static_cast<quint8>(p));
        QTRY_VERIFY(!probe.frames().empty()
                    && OlaProbe::patternOf(probe.frames().back(), 20, 180) == p);
    }
    // Every frame the universe carried is one of ours, in order, and
    // nothing but our eight channels is ever set.
    QList<int> seen;
    for (const auto &frame : probe.frames()) {
        const int p = OlaProbe::patternOf(frame, 20, 180);
        QVERIFY2(p >= 0, "a channel carried a level other than 0 or 180");
        for (int c = 1; c <= frame.channels.size(); ++c) {
            if (c < 20 || c > 27)
                QCOMPARE(int(frame.at(c)), 0);
        }
        if (seen.isEmpty() || seen.back() != p)
            seen.append(p);
    }
    QList<int> expected{0x00};   // the first frame: nothing handed over yet
    expected += sent;
    for (const int p : seen)
        QVERIFY2(expected.contains(p), qPrintable(QStringLiteral("unknown pattern %1").arg(p)));
    QCOMPARE(seen.back(), 0x5A);

    // With nothing new the current frame is sent again, at kRefreshMs.
    probe.takeFrames();
    QTRY_VERIFY_WITH_TIMEOUT(probe.frames().size() >= 2, 3 * OlaOutput::kRefreshMs);
    QCOMPARE(OlaProbe::patternOf(probe.frames().back(), 20, 180), 0x5A);
    // Idle that long, the output's thread is parked: a new pattern wakes it
    // at once, well before the next refresh would carry it.
    output.sendPattern(0x33);
    QTRY_VERIFY_WITH_TIMEOUT(OlaProbe::patternOf(probe.frames().back(), 20, 180) == 0x33,
                             OlaOutput::kRefreshMs / 3);

    output.stop();
    QCOMPARE(output.state(), OlaLinkState::Off);
    QVERIFY(!output.isPresent());
}

void TestOlaLinks::inputHandsOverChangedPatterns()
{
    JDL_START_PRIVATE_OLAD(olad);
    OlaProbe probe(olad.port(), 9);   // listens elsewhere: sends only
    QVERIFY2(probe.connect(), qPrintable(olad.log()));

    PatternLog log;
    OlaInput input;
    input.start(OlaInput::Source{5, 3, olad.port()}, [&log](quint8 p) { log.add(p); });
    QTRY_COMPARE(input.state(), OlaLinkState::Connected);
    // Registered, no source yet and nothing olad holds for the universe:
    // nothing is handed over (the board plays the show).
    QTest::qWait(300);
    QCOMPARE(input.reception(), OlaInput::Reception::Waiting);
    QVERIFY(log.all().isEmpty());

    QVERIFY(probe.send(5, channels({{3, 255}, {5, 128}, {4, 127}})));
    QTRY_COMPARE(input.lastPattern(), 0x05);
    const quint64 framesBefore = input.framesReceived();
    QVERIFY(probe.send(5, channels({{3, 255}, {5, 128}, {4, 127}, {100, 255}})));   // same eight channels
    QTRY_VERIFY(input.framesReceived() > framesBefore);
    QVERIFY(probe.send(5, channels({{10, 200}})));
    QTRY_COMPARE(input.lastPattern(), 0x80);
    QVERIFY(probe.send(6, channels({{3, 255}})));   // another universe
    QVERIFY(probe.send(5, channels({{10, 200}, {4, 250}})));
    QTRY_COMPARE(input.lastPattern(), 0x82);

    input.stop();
    const QList<int> handed = log.all();
    QCOMPARE(handed.mid(handed.size() - 3), (QList<int>{0x05, 0x80, 0x82}));
    for (int i = 1; i < handed.size(); ++i)
        QVERIFY2(handed.at(i) != handed.at(i - 1), "an unchanged pattern was handed over again");
    // Stopped: nothing more is handed over.
    QVERIFY(probe.send(5, channels({{3, 255}})));
    QTest::qWait(200);
    QCOMPARE(log.all(), handed);
    QCOMPARE(input.state(), OlaLinkState::Off);
}

// The loss rule at the link: a live source (one that sends its frame again
// while nothing changes) is Receiving for as long as it sends; silent for
// kLossMs, whether it stopped or olad died under the input, the input says
// it is lost, once, in order after its last pattern; its next frame is
// handed over even when it holds the same look.
void TestOlaLinks::inputLosesASilentSource()
{
    JDL_START_PRIVATE_OLAD(olad);
    OlaProbe probe(olad.port(), 9);
    QVERIFY2(probe.connect(), qPrintable(olad.log()));

    PatternLog log;
    OlaInput input;
    input.start(OlaInput::Source{5, 1, olad.port()}, [&log](quint8 p) { log.add(p); },
                [&log] { log.add(kLost); });
    QTRY_COMPARE(input.state(), OlaLinkState::Connected);
    const QByteArray look = channels({{1, 255}, {8, 200}});
    probe.stream(5, look, 200);
    QTRY_COMPARE(input.reception(), OlaInput::Reception::Receiving);
    // A source that keeps sending the same look is live, however long.
    QTest::qWait(OlaInput::kLossMs + 500);
    QCOMPARE(input.reception(), OlaInput::Reception::Receiving);
    QCOMPARE(log.all(), QList<int>{0x81});

    // The source falls silent: lost kLossMs after its last frame.
    probe.stopStream();
    const qint64 stoppedAt = steadyClockNs();   // the last frame went at most 200 ms before
    QTRY_COMPARE_WITH_TIMEOUT(input.reception(), OlaInput::Reception::Lost, OlaInput::kLossMs + 1000);
    const qint64 after = log.lostAt() - stoppedAt;
    QVERIFY2(after >= (OlaInput::kLossMs - 250) * kMs && after <= (OlaInput::kLossMs + 400) * kMs,
             qPrintable(QStringLiteral("lost %1 ms after the stream stopped").arg(after / kMs)));
    QCOMPARE(log.all(), (QList<int>{0x81, kLost}));
    QCOMPARE(input.state(), OlaLinkState::Connected);   // olad is there: only the source went

    // Back: the same look is handed over again.
    probe.stream(5, look, 200);
    QTRY_COMPARE(input.reception(), OlaInput::Reception::Receiving);
    QTRY_COMPARE(log.all(), (QList<int>{0x81, kLost, 0x81}));

    // olad killed under the input: absent at once, but lost only when
    // kLossMs passed since the last frame (a restart within that time
    // would not flicker the board to the show and back).
    olad.kill();
    const qint64 killedAt = steadyClockNs();
    QTRY_COMPARE(input.state(), OlaLinkState::Absent);
    if (steadyClockNs() - killedAt < (OlaInput::kLossMs - 500) * kMs)
        QCOMPARE(input.reception(), OlaInput::Reception::Receiving);
    QTRY_COMPARE_WITH_TIMEOUT(input.reception(), OlaInput::Reception::Lost, OlaInput::kLossMs + 1000);
    const qint64 lostAfterKill = log.lostAt() - killedAt;
    QVERIFY2(lostAfterKill >= (OlaInput::kLossMs - 250) * kMs && lostAfterKill <= (OlaInput::kLossMs + 400) * kMs,
             qPrintable(QStringLiteral("lost %1 ms after olad died").arg(lostAfterKill / kMs)));
    QCOMPARE(log.all(), (QList<int>{0x81, kLost, 0x81, kLost}));

    // olad back, the source with it: received again.
    QString why;
    QVERIFY2(olad.restart(&why), qPrintable(why));
    QVERIFY(probe.reconnect());
    QTRY_COMPARE_WITH_TIMEOUT(input.reception(), OlaInput::Reception::Receiving, 3 * kOlaRetryMs);
    QTRY_COMPARE(log.all(), (QList<int>{0x81, kLost, 0x81, kLost, 0x81}));
    probe.stopStream();
    input.stop();
    QCOMPARE(input.reception(), OlaInput::Reception::Waiting);
}

void TestOlaLinks::linksWaitForOladAndComeBack()
{
    const quint16 port = PrivateOlad::freePort();
    QVERIFY(port != 0);
    OlaOutput output;
    OlaInput input;
    // Told from the output's thread; recorded on the test's.
    QList<OlaLinkState> told;
    QObject::connect(&output, &OlaOutput::stateChanged, &output, [&told](OlaLinkState s) { told.append(s); },
                     Qt::QueuedConnection);
    PatternLog log;
    output.start(OlaOutput::Target{1, 1, 255, port});
    input.start(OlaInput::Source{2, 1, port}, [&log](quint8 p) { log.add(p); });
    output.sendPattern(0x0F);
    // Nobody there: said, and tried again; the input never had a frame,
    // so it waits (nothing lost, nothing handed over).
    QTRY_COMPARE(output.state(), OlaLinkState::Absent);
    QTRY_COMPARE(input.state(), OlaLinkState::Absent);
    QCOMPARE(input.reception(), OlaInput::Reception::Waiting);
    QVERIFY(log.all().isEmpty());
    QVERIFY(output.isPresent());   // still takes patterns from the engine
    output.sendPattern(0x3C);

    PrivateOlad olad;
    QString why;
    if (!olad.start(&why, port))
        JDL_SERVER_UNAVAILABLE(why);
    OlaProbe probe(port, 1);
    QVERIFY(probe.connect());
    // Back by themselves; the output's current frame arrives unasked.
    QTRY_COMPARE_WITH_TIMEOUT(output.state(), OlaLinkState::Connected, 3 * kOlaRetryMs);
    QTRY_COMPARE_WITH_TIMEOUT(input.state(), OlaLinkState::Connected, 3 * kOlaRetryMs);
    QTRY_VERIFY(!probe.frames().empty() && OlaProbe::patternOf(probe.frames().back(), 1, 255) == 0x3C);

    // olad dies: both say so, and come back with it.
    olad.kill();
    output.sendPattern(0x81);   // a send is how the output learns it
    QTRY_COMPARE(output.state(), OlaLinkState::Absent);
    QTRY_COMPARE(input.state(), OlaLinkState::Absent);
    QVERIFY(olad.restart(&why));
    QVERIFY(probe.reconnect());
    QTRY_COMPARE_WITH_TIMEOUT(output.state(), OlaLinkState::Connected, 3 * kOlaRetryMs);
    QTRY_COMPARE_WITH_TIMEOUT(input.state(), OlaLinkState::Connected, 3 * kOlaRetryMs);
    QTRY_VERIFY(!probe.frames().empty() && OlaProbe::patternOf(probe.frames().back(), 1, 255) == 0x81);
    QVERIFY(probe.send(2, channels({{1, 255}})));
    QTRY_COMPARE(input.lastPattern(), 0x01);

    const QList<OlaLinkState> expected{OlaLinkState::Absent, OlaLinkState::Connected, OlaLinkState::Absent,
                                       OlaLinkState::Connected};
    QTRY_VERIFY(told.size() >= expected.size());
    QCOMPARE(told.mid(told.size() - expected.size()), expected);
}

// A universe olad holds when the input connects (at its start, and each
// time olad comes back) drives at once, though no source sends any more:
// the input fetches it. Those values stand while olad holds them; olad
// gone, they are lost kLossMs later; a source that sends again brings back
// the loss rule for its silence.
void TestOlaLinks::inputTakesWhatOladHolds()
{
    JDL_START_PRIVATE_OLAD(olad);
    // Listening to the universe keeps it in olad, as a patched port does.
    OlaProbe probe(olad.port(), 5);
    QVERIFY2(probe.connect(), qPrintable(olad.log()));
    OladRelay relay(olad.port());
    QVERIFY(relay.listen());

    // A desk sent its look, then stopped sending.
    QVERIFY(probe.send(5, channels({{1, 255}, {3, 200}})));
    QTest::qWait(200);
    PatternLog log;
    OlaInput input;
    input.start(OlaInput::Source{5, 1, relay.port()}, [&log](quint8 p) { log.add(p); },
                [&log] { log.add(kLost); });
    QTRY_COMPARE(input.lastPattern(), 0x05);
    QCOMPARE(input.reception(), OlaInput::Reception::Receiving);
    QVERIFY(input.isHeld());
    QCOMPARE(input.framesReceived(), 0u);
    QTest::qWait(OlaInput::kLossMs + 500);
    QCOMPARE(input.reception(), OlaInput::Reception::Receiving);
    QCOMPARE(log.all(), QList<int>{0x05});

    // olad goes away (for the input): lost kLossMs after, while olad is
    // given another look meanwhile.
    relay.cut();
    const qint64 goneAt = steadyClockNs();
    QTRY_COMPARE(input.state(), OlaLinkState::Absent);
    QVERIFY(probe.send(5, channels({{4, 255}})));
    QTRY_COMPARE_WITH_TIMEOUT(input.reception(), OlaInput::Reception::Lost, OlaInput::kLossMs + 1000);
    const qint64 after = log.lostAt() - goneAt;
    QVERIFY2(after >= (OlaInput::kLossMs - 250) * kMs && after <= (OlaInput::kLossMs + 400) * kMs,
             qPrintable(QStringLiteral("lost %1 ms after olad went").arg(after / kMs)));

    // Back: what olad holds now drives at once.
    QVERIFY(relay.listen());
    QTRY_COMPARE_WITH_TIMEOUT(input.lastPattern(), 0x08, 3 * kOlaRetryMs);
    QCOMPARE(input.reception(), OlaInput::Reception::Receiving);
    QVERIFY(input.isHeld());
    QCOMPARE(log.all(), (QList<int>{0x05, kLost, 0x08}));

    // A source sends again, then falls silent: lost as any source.
    QVERIFY(probe.send(5, channels({{2, 255}})));
    QTRY_COMPARE(input.lastPattern(), 0x02);
    QVERIFY(!input.isHeld());
    QTRY_COMPARE_WITH_TIMEOUT(input.reception(), OlaInput::Reception::Lost, OlaInput::kLossMs + 1000);
    QCOMPARE(log.all(), (QList<int>{0x05, kLost, 0x08, 0x02, kLost}));
    input.stop();
    relay.cut();
}

QTEST_GUILESS_MAIN(TestOlaLinks)
#include "test_olalinks.moc"
