// MIDI latency of the running console: from a MIDI message's arrival to the
// first report at the board that a flasher tick computed with the fader level
// the message set.
//
// Builds the console as the program does (HID library with the virtual
// board, console, main window shown, the MIDI hub and the control surface)
// in a temporary program folder, binds a control change to fader 1 by learn
// mode and switches the console on: the channel flasher runs. A virtual MIDI
// source, a transport behind the console's MIDI seam whose own thread plays
// as a controller's driver would, sends a fader sweep (0 to 127 and back,
// one control change every 5 ms), each stamped with its arrival time on the
// steady clock, as the RtMidi transport stamps them. For every message that
// changed the fader's level, the time of the first flasher tick that ran
// after the change reached the lamp engine is noted; its report at the board
// is the first one the board logged at or after that tick.
//
// Usage: jdl_bench_midi [--seconds N]   (sweep duration, default 20)

#include "benchsupport.h"

#include "backend/consolebackend.h"
#include "backend/consoleparts.h"
#include "backend/deskcontrols.h"
#include "console/lampengine.h"
#include "device/hidlibrary.h"
#include "device/lampoutput.h"
#include "device/virtualboard.h"
#include "gui/mainwindow.h"
#include "gui/platform.h"
#include "live/controlsurface.h"
#include "midi/midihub.h"
#include "midi/miditransport.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

using namespace jdl;
using namespace jdl::bench;

namespace {

constexpr int kMessagePeriodMs = 5;
const QString kSourceName = QStringLiteral("banc:balayage");

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// A controller on the console's MIDI seam: one input, played by a thread of
// its own, one control change (controller 7, channel 1) at a time.
class SweepSource : public MidiTransport
{
public:
    ~SweepSource() override { stopSweep(); }

    QList<MidiPortInfo> inputs() override { return {{kSourceName, QStringLiteral("banc")}}; }
    QList<MidiPortInfo> outputs() override { return {}; }
    bool openInput(const QString &name, Sink sink) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (name != kSourceName)
            return false;
        m_sink = std::move(sink);
        return true;
    }
    void closeInput(const QString &) override
    {
        stopSweep();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sink = nullptr;
    }
    bool openOutput(const QString &) override { return false; }
    void closeOutput(const QString &) override {}
    bool send(const QString &, const QByteArray &) override { return false; }

    // One message now, from the caller's thread.
    void play(int value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_sink)
            m_sink(MidiMessage{midiControlChange(0, 7, value), kSourceName, steadyClockNs()});
    }

    // The sweep, on the source's thread, to absolute deadlines.
    void startSweep()
    {
        m_running = true;
        m_thread = std::thread([this] {
            auto due = std::chrono::steady_clock::now();
            int value = 0;
            int step = 1;
            while (m_running.load()) {
                due += std::chrono::milliseconds(kMessagePeriodMs);
                std::this_thread::sleep_until(due);
                play(value);
                if (value + step < 0 || value + step > 127)
                    step = -step;
                value += step;
            }
        });
    }
    void stopSweep()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::mutex m_mutex;
    Sink m_sink;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
};

// An output of the lamp engine after the board: for each level change
// marked on the engine, the time of the tick whose pattern comes next.
// Written on the engine's thread into storage given beforehand.
struct ChangeProbe : public LampOutput
{
    const LampEngine *engine = nullptr;
    qint64 pendingArrivalNs = 0;   // the engine's thread only
    std::vector<qint64> arrivalNs;
    std::vector<qint64> tickNs;
    std::atomic<std::size_t> count{0};

    void reserve(std::size_t n)
    {
        arrivalNs.assign(n, 0);
        tickNs.assign(n, 0);
    }
    void sendPattern(quint8) override
    {
        if (pendingArrivalNs == 0)
            return;
        const std::size_t at = count.load(std::memory_order_relaxed);
        if (at < arrivalNs.size()) {
            arrivalNs[at] = pendingArrivalNs;
            tickNs[at] = engine->lastTickNs();
            count.store(at + 1, std::memory_order_release);
        }
        pendingArrivalNs = 0;
    }
    bool isPresent() const override { return true; }
    QString name() const override { return QStringLiteral("sonde du banc"); }
};

} // namespace

int main(int argc, char **argv)
{
    const int seconds = secondsArgument(argc, argv, 20, 1);
    QApplication app(argc, argv);
    std::fprintf(stderr, "MIDI benchmark: %d s fader sweep (%s platform)\n", seconds,
                 qPrintable(QGuiApplication::platformName()));

    // A program folder of its own: learn mode saves midi.txt there.
    QTemporaryDir folder;
    QFile::copy(QDir(QStringLiteral(JDL_PROGRAM_DIR)).filePath(QStringLiteral("param.ini")),
                folder.filePath(QStringLiteral("param.ini")));

    HidLibrary hid;
    auto *board = new VirtualBoard();
    hid.addBackend(board);
    hid.start();
    QtFileDialogs dialogs;
    DesktopOpener opener;
    ChangeProbe probe;   // before the parts: the engine hands it patterns until they go
    auto parts = std::make_unique<ConsoleParts>(hid, dialogs, opener, folder.path());
    auto console = std::make_unique<ConsoleBackend>(*parts);
    SweepSource source;
    MidiHub hub(source);
    ControlSurface surface(*console, &hub);
    auto window = std::make_unique<MainWindow>(*console);
    window->attachControlSurface(&surface);

    probe.engine = &parts->engine();
    probe.reserve(static_cast<std::size_t>(seconds) * 1000 / kMessagePeriodMs + 100);
    console->boards()->addOutput(&probe);

    console->start();
    window->show();
    board->plug();
    runFor(300);
    console->desk()->toggleMasterSwitch();
    hub.start(60 * 1000);
    surface.loadBindings();
    surface.setLearning(true);
    surface.armTarget(jdl::deskcontrol::fader(0));
    source.play(64);
    runFor(50);
    surface.setLearning(false);
    if (!surface.bindings().control(jdl::deskcontrol::fader(0))) {
        std::fprintf(stderr, "the control change could not be bound to fader 1\n");
        return 1;
    }
    runFor(500);   // the board is found and reports flow

    // After the surface has handled a message: a level change is marked on
    // the engine, in order behind the countdowns' restart it caused.
    int lastLevel = console->desk()->level(0);
    int changes = 0;
    QObject::connect(&hub, &MidiHub::messageReceived, console.get(), [&](const MidiMessage &message) {
        const int level = console->desk()->level(0);
        if (level == lastLevel)
            return;
        lastLevel = level;
        ++changes;
        ChangeProbe *p = &probe;
        parts->engine().run([p, arrival = message.arrivalNs] { p->pendingArrivalNs = arrival; });
    });

    board->takeLog();
    source.startSweep();
    runFor(seconds * 1000);
    source.stopSweep();
    runFor(200);   // the last reports reach the board
    const auto log = board->takeLog();

    std::vector<qint64> boardNs;
    for (const auto &entry : log) {
        if (entry.report.size() > 2 && entry.report.at(1) == 1)
            boardNs.push_back(entry.timeNs);
    }
    std::vector<qint64> latencies;
    int unmatched = 0;
    const std::size_t n = probe.count.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < n; ++i) {
        const auto it = std::lower_bound(boardNs.begin(), boardNs.end(), probe.tickNs[i]);
        if (it == boardNs.end() || probe.tickNs[i] == 0) {
            ++unmatched;
            continue;
        }
        latencies.push_back(*it - probe.arrivalNs[i]);
    }
    const Stats s = statsOf(latencies);
    const QString name = QStringLiteral("MIDI fader sweep, flasher running");
    printRow(name + QStringLiteral(": arrival to changed report p99"), fixed(s.p99Ms, 2) + QStringLiteral(" ms"),
             QStringLiteral("< 15 ms"), verdict(s.count > 0 && s.p99Ms < 15.0));
    printRow(name + QStringLiteral(": median / max"),
             fixed(s.medianMs, 2) + QStringLiteral(" / ") + fixed(s.maxMs, 2) + QStringLiteral(" ms"), QString(),
             Verdict::Info);
    printRow(name + QStringLiteral(": level changes measured / unmatched"),
             QString::number(s.count) + QStringLiteral(" of ") + QString::number(changes) + QStringLiteral(" / ")
                 + QString::number(unmatched),
             QString(), Verdict::Info);

    console->desk()->toggleMasterSwitch();
    hub.stop();
    window.reset();
    console.reset();
    parts.reset();
    return 0;
}
