// A real MIDI transport end to end, with no hardware: a JACK server on its
// dummy driver, started and stopped here under a server name of its own,
// and a MIDI output port this test creates with RtMidi, which plays a fader
// sweep and button presses into the console's input. The console finds the
// port by itself, as it would a controller plugged in, and the result is
// read from the façade and the virtual board's log.

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include "live/controlsurface.h"
#include "midi/midihub.h"
#include "midi/rtmiditransport.h"
#include "core/steadyclock.h"
#include "support/consolefixture.h"
#include "support/privateserver.h"

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using jdl::ConsoleBackend;
using jdl::DeskFacet;
using jdl::ControlSurface;
using jdl::MidiHub;
using jdl::RtMidiTransport;

namespace {

const char kControllerClient[] = "jdl-test-controller";
const char kControllerPort[] = "sortie";

// True once a JACK client can join the server named in JACK_DEFAULT_SERVER.
bool serverAnswers()
{
    jack_status_t status;
    jack_client_t *client = jack_client_open("jdl-test-probe", JackNoStartServer, &status);
    if (!client)
        return false;
    jack_client_close(client);
    return true;
}

void quietJack(const char *) {}

// Whether the board's last lamp patterns come to be ending, within 3 s.
bool boardEndsWith(const jdl::VirtualBoard &board, const QList<int> &ending)
{
    return QTest::qWaitFor([&] {
        const QList<int> patterns = jdl::e2e::lampPatterns(board.log());
        return patterns.size() >= ending.size() && patterns.mid(patterns.size() - ending.size()) == ending;
    }, 3000);
}

// The board's last eight lamp patterns, for a failure's message.
QString lastPatterns(const jdl::VirtualBoard &board)
{
    QStringList shown;
    for (int pattern : jdl::e2e::lampPatterns(board.log()).mid(-8))
        shown << QString::number(pattern);
    return shown.join(QLatin1Char(' '));
}

} // namespace

class TestJackMidi : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void controllerDrivesTheConsole();
    void bouncingFlashPadKeepsTheLampsPace();

private:
    QProcess m_server;
    QString m_serverName;
};

void TestJackMidi::initTestCase()
{
    const QString jackd = QStandardPaths::findExecutable(QStringLiteral("jackd"));
    if (jackd.isEmpty())
        JDL_SERVER_UNAVAILABLE(QStringLiteral("jackd is not installed (Debian package jackd2): no MIDI transport to test on"));

    m_serverName = QStringLiteral("jdl-test-%1").arg(QCoreApplication::applicationPid());
    qputenv("JACK_DEFAULT_SERVER", m_serverName.toLocal8Bit());
    // No sound card to reserve over D-Bus, no real-time scheduling needed.
    qputenv("JACK_NO_AUDIO_RESERVATION", "1");
    jack_set_error_function(&quietJack);
    jack_set_info_function(&quietJack);

    m_server.setProcessChannelMode(QProcess::MergedChannels);
    // The server never outlives the test (killed by a timeout, say), and
    // holds none of the descriptors the test inherited, such as a build
    // lock's: only async-signal-safe calls, between fork and exec.
    m_server.setChildProcessModifier([] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        for (int fd = 3; fd < 1024; ++fd) {
            const int flags = ::fcntl(fd, F_GETFD);
            if (flags >= 0 && !(flags & FD_CLOEXEC))
                ::close(fd);
        }
    });
    m_server.start(jackd, {QStringLiteral("--name"), m_serverName, QStringLiteral("--no-realtime"),
                           QStringLiteral("-d"), QStringLiteral("dummy"), QStringLiteral("-r"),
                           QStringLiteral("48000"), QStringLiteral("-p"), QStringLiteral("128")});
    if (!m_server.waitForStarted(5000))
        JDL_SERVER_UNAVAILABLE(QStringLiteral("jackd does not start: %1").arg(m_server.errorString()));
    const bool up = QTest::qWaitFor([this] {
        return m_server.state() == QProcess::Running && serverAnswers();
    }, 10000);
    if (!up) {
        const QString output = QString::fromLocal8Bit(m_server.readAll());
        m_server.kill();
        m_server.waitForFinished(3000);
        JDL_SERVER_UNAVAILABLE(QStringLiteral("the JACK server with its dummy driver does not run here: %1").arg(output));
    }
}

void TestJackMidi::cleanupTestCase()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished(3000);
    }
}

void TestJackMidi::controllerDrivesTheConsole()
{
    jdl::e2e::ConsoleFixture fixture;
    jdl::e2e::writeLines(fixture.file(QStringLiteral("midi.txt")),
                         {QStringLiteral("fader 1 = cc 1 7"), QStringLiteral("interrupteur = note 1 40"),
                          QStringLiteral("test-lampes = note 1 42")});
    QVERIFY(fixture.plugBoard());

    // The controller: one MIDI output port of its own JACK client.
    RtMidiOut controller(RtMidi::UNIX_JACK, kControllerClient);
    controller.openVirtualPort(kControllerPort);
    auto send = [&controller](std::vector<unsigned char> message) { controller.sendMessage(&message); };

    {
        RtMidiTransport transport;
        MidiHub hub(transport);
        ControlSurface surface(*fixture.console, &hub);
        QVERIFY(surface.loadBindings().isEmpty());
        hub.start(100);
        const QString input = QStringLiteral("%1:%2 (JACK)").arg(kControllerClient, kControllerPort);
        QVERIFY2(QTest::qWaitFor([&] { return surface.midiInputs().contains(input); }, 5000),
                 qPrintable(surface.midiInputs().join(QStringLiteral(", "))));

        // START from the controller.
        const int before = fixture.tap.readNotifyCalls;
        send({0x90, 40, 127});
        send({0x80, 40, 0});
        QVERIFY(QTest::qWaitFor([&] { return fixture.console->desk()->isSwitchedOn(); }, 3000));
        QVERIFY(QTest::qWaitFor([&] {
            return fixture.tap.readNotifyCalls > before && fixture.panel(5) == QStringLiteral("Carte détectée ");
        }, 3000));

        // A sweep of fader 1 from the bottom to the top, every value: the
        // level walks down from 20 to 0, never back.
        QList<int> levels;
        connect(fixture.console.get()->desk(), &DeskFacet::levelChanged, this, [&](int j, int level) {
            if (j == 0)
                levels.append(level);
        });
        for (int v = 0; v <= 127; ++v)
            send({0xB0, 7, static_cast<unsigned char>(v)});
        const bool swept = QTest::qWaitFor([&] { return fixture.console->desk()->level(0) == 0; }, 5000);
        QVERIFY2(swept, qPrintable(QStringLiteral("levels %1, inputs %2")
                                       .arg([&] {
                                           QStringList seen;
                                           for (int level : levels)
                                               seen << QString::number(level);
                                           return seen.join(QLatin1Char(' '));
                                       }(), surface.midiInputs().join(QStringLiteral(", ")))));
        QVERIFY(!levels.isEmpty());
        QCOMPARE(levels.first(), 20);
        QCOMPARE(levels.last(), 0);
        QCOMPARE(levels.size(), 21);   // each level once, in order
        for (int i = 1; i < levels.size(); ++i)
            QCOMPARE(levels.at(i), levels.at(i - 1) - 1);

        // Lamp test on and off: the board receives all lamps, then none.
        send({0x90, 42, 127});
        send({0x80, 42, 0});
        QVERIFY2(boardEndsWith(*fixture.board, {255}),
                 qPrintable(QStringLiteral("lamp test %1, last patterns %2")
                                .arg(fixture.console->desk()->isLampTestOn())
                                .arg(lastPatterns(*fixture.board))));
        send({0x90, 42, 127});
        send({0x80, 42, 0});
        QVERIFY2(boardEndsWith(*fixture.board, {255, 0}), qPrintable(lastPatterns(*fixture.board)));
        QVERIFY(!fixture.console->desk()->isLampTestOn());

        // The controller goes: its input is closed at the next look.
        controller.closePort();
        QVERIFY(QTest::qWaitFor([&] { return !surface.midiInputs().contains(input); }, 5000));
    }
}

// A pad bound to flash that bounces (or a controller gone mad) sends ten
// thousand note on / note off pairs a second: the board still gets at most
// one report a tick of the lamps, not one a message.
void TestJackMidi::bouncingFlashPadKeepsTheLampsPace()
{
    jdl::e2e::ConsoleFixture fixture;
    jdl::e2e::writeLines(fixture.file(QStringLiteral("midi.txt")), {QStringLiteral("flash = note 1 44")});
    QVERIFY(fixture.plugBoard());
    RtMidiOut controller(RtMidi::UNIX_JACK, kControllerClient);
    controller.openVirtualPort(kControllerPort);

    RtMidiTransport transport;
    MidiHub hub(transport);
    ControlSurface surface(*fixture.console, &hub);
    QVERIFY(surface.loadBindings().isEmpty());
    hub.start(100);
    const QString input = QStringLiteral("%1:%2 (JACK)").arg(kControllerClient, kControllerPort);
    QVERIFY(QTest::qWaitFor([&] { return surface.midiInputs().contains(input); }, 5000));
    QVERIFY(fixture.switchOnLinked());   // the flasher: one report every 10 ms

    // The flood, from a thread of its own as a driver's: a pair every 0.1 ms.
    constexpr int kFloodMs = 3000;
    std::atomic<int> pairs{0};
    const qint64 floodStart = jdl::steadyClockNs();
    std::thread flood([&] {
        std::vector<unsigned char> on{0x90, 44, 127};
        std::vector<unsigned char> off{0x90, 44, 0};   // note on, velocity 0: a release
        auto next = std::chrono::steady_clock::now();
        const auto end = next + std::chrono::milliseconds(kFloodMs);
        while (next < end) {
            controller.sendMessage(&on);
            controller.sendMessage(&off);
            ++pairs;
            next += std::chrono::microseconds(100);
            std::this_thread::sleep_until(next);
        }
    });
    QTest::qWait(kFloodMs);
    flood.join();
    const qint64 floodEnd = jdl::steadyClockNs();
    QTest::qWait(200);   // what the flood left in the queues
    QVERIFY(QTest::qWaitFor([&] { return !fixture.console->desk()->isFlashOn(); }, 3000));

    int reports = 0;
    for (const auto &entry : fixture.board->log()) {
        if (entry.timeNs >= floodStart && entry.timeNs <= floodEnd && entry.report.size() > 2
            && entry.report.at(1) == 1)
            ++reports;
    }
    const double seconds = double(floodEnd - floodStart) / 1e9;
    qInfo("flood: %d note pairs sent, %d board reports in %.2f s (%.0f a second)", pairs.load(), reports, seconds,
          reports / seconds);
    QVERIFY2(reports >= 0.5 * seconds * 100, "the flasher stopped under the flood");
    // One report a 10 ms tick, with room for a late tick caught up.
    QVERIFY2(reports <= 1.1 * seconds * 100 + 5,
             qPrintable(QStringLiteral("%1 reports in %2 s").arg(reports).arg(seconds)));
}

QTEST_GUILESS_MAIN(TestJackMidi)
#include "test_jackmidi.moc"
