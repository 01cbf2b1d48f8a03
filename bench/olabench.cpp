// DMX through OLA: the time from the lamp engine's tick to the universe as an
// OLA client sees it, and the engine's own timing with and without the OLA
// output attached.
//
// Starts an olad of its own (the tests' private olad: temporary folder,
// every plugin off, its own port; as root, the "olad" user), builds the
// console as the program does (HID library with the virtual board, parts,
// façade) in a temporary program folder, switches it on and plays
// "Aller simple" at the player's start period (20 ms: a new pattern every
// tick). An OLA client registered for the universe stamps each frame's
// arrival on the steady clock; each new pattern is matched with the tick
// that computed it (the latest tick with that pattern before the arrival:
// the patterns repeat every 8 ticks, 160 ms, far beyond any latency).
//
// Two windows of the same show: the OLA output off (absent from the
// engine's hand-off), then on. In both, an output placed after every other
// output stamps the end of each hand-off, so the figures show what the OLA
// output adds to the engine's tick.
//
// Usage: jdl_bench_ola [--seconds N]   (per state, default 20)
// With JDL_OLA_BENCH_DEBUG set, each hand-off over 0.5 ms is told on stderr,
// with the part of it spent before the OLA output.

#include "benchsupport.h"
#include "olaprobe.h"
#include "privateolad.h"

#include "backend/consolebackend.h"
#include "backend/consoleparts.h"
#include "console/lampengine.h"
#include "device/hidlibrary.h"
#include "device/lampoutput.h"
#include "device/virtualboard.h"
#include "gui/platform.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace jdl;
using namespace jdl::bench;
using jdl::testing::OlaProbe;
using jdl::testing::PrivateOlad;

namespace {

constexpr int kUniverse = 1;
constexpr int kAddress = 1;
constexpr int kOnLevel = 255;

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The last output of the engine: for each hand-off, the tick's time, the
// time the hand-off reached it (every output before it served) and the
// pattern. Written on the engine's thread into storage given beforehand.
struct HandOffStamp : public LampOutput
{
    const LampEngine *engine = nullptr;
    std::vector<qint64> tickNs;
    std::vector<qint64> doneNs;
    std::vector<quint8> patterns;
    std::vector<quint8> olaOn;           // the OLA output was enabled
    std::atomic<std::size_t> count{0};
    std::atomic<bool> recording{false};
    std::atomic<bool> olaFlag{false};

    void reserve(std::size_t n)
    {
        tickNs.assign(n, 0);
        doneNs.assign(n, 0);
        patterns.assign(n, 0);
        olaOn.assign(n, 0);
    }
    void restart() { count.store(0, std::memory_order_release); }
    void sendPattern(quint8 pattern) override
    {
        const qint64 now = steadyClockNs();
        if (!recording.load(std::memory_order_acquire))
            return;
        const std::size_t at = count.load(std::memory_order_relaxed);
        if (at < tickNs.size()) {
            tickNs[at] = engine->lastTickNs();
            doneNs[at] = now;
            patterns[at] = pattern;
            olaOn[at] = olaFlag.load(std::memory_order_acquire) ? 1 : 0;
            count.store(at + 1, std::memory_order_release);
        }
    }
    bool isPresent() const override { return true; }
    QString name() const override { return QStringLiteral("sonde du banc"); }
};

struct Window
{
    Stats tickInterval;
    Stats handOff;
    std::size_t ticks = 0;
};

// The figures of the ticks stamped with the OLA output on (or off): the
// intervals between two successive ticks of that state, the hand-offs.
Window figuresOf(const HandOffStamp &stamp, std::size_t n, bool olaOn)
{
    std::vector<qint64> intervals;
    std::vector<qint64> handOff;
    Window w;
    for (std::size_t i = 0; i < n; ++i) {
        if (stamp.olaOn[i] != (olaOn ? 1 : 0))
            continue;
        ++w.ticks;
        handOff.push_back(stamp.doneNs[i] - stamp.tickNs[i]);
        if (i > 0 && stamp.olaOn[i - 1] == stamp.olaOn[i])
            intervals.push_back(stamp.tickNs[i] - stamp.tickNs[i - 1]);
    }
    w.tickInterval = statsOf(intervals);
    w.handOff = statsOf(handOff);
    return w;
}

void printWindow(const QString &name, const Window &w)
{
    printRow(name + QStringLiteral(": engine tick interval p1 / p99 / largest"),
             fixed(w.tickInterval.p01Ms, 2) + QStringLiteral(" / ") + fixed(w.tickInterval.p99Ms, 2)
                 + QStringLiteral(" / ") + fixed(w.tickInterval.maxMs, 2) + QStringLiteral(" ms"),
             QStringLiteral("20 ms period"), Verdict::Info);
    printRow(name + QStringLiteral(": tick to hand-off done, median / p99 / max"),
             fixed(w.handOff.medianMs * 1000.0, 1) + QStringLiteral(" / ") + fixed(w.handOff.p99Ms * 1000.0, 1)
                 + QStringLiteral(" / ") + fixed(w.handOff.maxMs * 1000.0, 1) + QStringLiteral(" us"),
             QString(), Verdict::Info);
}

} // namespace

int main(int argc, char **argv)
{
    const int seconds = secondsArgument(argc, argv, 20, 1);
    QApplication app(argc, argv);
    std::fprintf(stderr, "OLA benchmark: %d s per window\n", seconds);

    PrivateOlad olad;
    QString why;
    if (!olad.start(&why)) {
        printRow(QStringLiteral("OLA: tick to universe"), QStringLiteral("not measured: ") + why,
                 QStringLiteral("p99 < 5 ms"), Verdict::Info);
        return 0;
    }
    OlaProbe client(olad.port(), kUniverse);
    if (!client.connect()) {
        printRow(QStringLiteral("OLA: tick to universe"), QStringLiteral("not measured: no OLA client"),
                 QStringLiteral("p99 < 5 ms"), Verdict::Info);
        return 0;
    }

    QTemporaryDir folder;
    for (const char *name : {"param.ini", "animation1.txt"})
        QFile::copy(QDir(QStringLiteral(JDL_PROGRAM_DIR)).filePath(QLatin1String(name)),
                    folder.filePath(QLatin1String(name)));
    QFile ini(folder.filePath(QStringLiteral("dmx.ini")));
    if (ini.open(QIODevice::WriteOnly))
        ini.write(QStringLiteral("[OLA]\r\nport=%1\r\n").arg(olad.port()).toLatin1());
    ini.close();

    HidLibrary hid;
    auto *board = new VirtualBoard();
    hid.addBackend(board);
    hid.start();
    QtFileDialogs dialogs;
    DesktopOpener opener;
    HandOffStamp before;  // before the OLA output among the engine's outputs
    HandOffStamp stamp;   // after it (both before the parts: the engine hands them patterns until they go)
    auto parts = std::make_unique<ConsoleParts>(hid, dialogs, opener, folder.path());
    auto console = std::make_unique<ConsoleBackend>(*parts);
    stamp.engine = &parts->engine();
    printRow(QStringLiteral("OLA bench: lamp engine thread scheduling"),
             LampEngine::schedulingName(parts->engine().scheduling()), QString(), Verdict::Info);
    stamp.reserve(static_cast<std::size_t>(seconds) * 110 + 100);
    before.engine = &parts->engine();
    before.reserve(static_cast<std::size_t>(seconds) * 110 + 100);

    console->start();
    board->plug();
    runFor(300);
    console->desk()->toggleSwitch();
    runFor(500);
    // The OLA output joins the engine's outputs between the two stamps.
    console->boards()->addOutput(&before);
    console->dmx()->enableDmxOutput(kUniverse, kAddress, kOnLevel);
    console->dmx()->disableDmxOutput();
    console->boards()->addOutput(&stamp);
    console->show()->clickAnimationButton(8);   // "Aller simple" at 20 ms
    runFor(500);

    // The two states alternate every two seconds, so that whatever else
    // the machine does falls on both alike; the OLA output's own start (a
    // connection to olad) is part of the "on" state.
    std::fprintf(stderr, "  OLA output off and on, 2 s each...\n");
    client.takeFrames();
    stamp.restart();
    before.restart();
    stamp.recording = true;
    before.recording = true;
    const int slices = std::max(2, seconds);   // 2 s each: seconds per state
    for (int slice = 0; slice < slices; ++slice) {
        if (slice % 2 == 0) {
            stamp.olaFlag = false;
            before.olaFlag = false;
            console->dmx()->disableDmxOutput();
        } else {
            console->dmx()->enableDmxOutput(kUniverse, kAddress, kOnLevel);
            stamp.olaFlag = true;
            before.olaFlag = true;
        }
        runFor(2000);
    }
    runFor(200);   // the last frames arrive, the output still on
    stamp.recording = false;
    before.recording = false;
    const bool connected = console->dmx()->isDmxOutputConnected();
    const std::vector<OlaProbe::Frame> frames = client.takeFrames();
    const std::size_t n = stamp.count.load(std::memory_order_acquire);
    if (std::getenv("JDL_OLA_BENCH_DEBUG")) {
        std::size_t since = 0;
        for (std::size_t i = 0; i < n; ++i) {
            since = (i > 0 && stamp.olaOn[i] != stamp.olaOn[i - 1]) ? 0 : since + 1;
            if (stamp.doneNs[i] - stamp.tickNs[i] > 500000)
                std::fprintf(stderr, "slow hand-off %lld us (%lld us before the OLA output), on=%d, tick %zu of its state\n",
                             (long long)((stamp.doneNs[i] - stamp.tickNs[i]) / 1000),
                             (long long)((before.doneNs[i] - before.tickNs[i]) / 1000), stamp.olaOn[i], since);
        }
    }
    printRow(QStringLiteral("OLA output thread scheduling"),
             threadSchedulingName(parts->olaOutput().scheduling(), LampEngine::kRealtimePriority - 1), QString(),
             Verdict::Info);
    const Window without = figuresOf(stamp, n, false);
    const Window with = figuresOf(stamp, n, true);
    if (!connected || frames.empty()) {
        printRow(QStringLiteral("OLA: tick to universe"), QStringLiteral("not measured: the output did not connect"),
                 QStringLiteral("p99 < 5 ms"), Verdict::Fail);
        return 1;
    }

    // Each new pattern at the universe, matched with the latest tick that
    // handed it over before its arrival.
    std::vector<qint64> latency;
    int previous = -1;
    std::size_t tick = 0;
    std::size_t unmatched = 0;
    qint64 lastFrameNs = 0;
    for (const OlaProbe::Frame &frame : frames) {
        // A frame after the last stamped tick could only match an older one.
        if (n == 0 || frame.timeNs > stamp.doneNs[n - 1] + 10 * 1000000LL)
            break;
        const int pattern = OlaProbe::patternOf(frame, kAddress, kOnLevel);
        // The first frame of each "on" state is the output's start (its
        // connection to olad), not a tick's hand-off: left out.
        const bool resumed = frame.timeNs - lastFrameNs > 100 * 1000000LL;
        lastFrameNs = frame.timeNs;
        if (resumed) {
            previous = pattern;
            continue;
        }
        if (pattern < 0 || pattern == previous)
            continue;
        previous = pattern;
        while (tick + 1 < n && stamp.doneNs[tick + 1] <= frame.timeNs)
            ++tick;
        std::size_t at = tick;
        while (at > 0 && stamp.patterns[at] != pattern && tick - at < 8)
            --at;
        if (stamp.patterns[at] != pattern || stamp.tickNs[at] > frame.timeNs || !stamp.olaOn[at]) {
            ++unmatched;
            continue;
        }
        latency.push_back(frame.timeNs - stamp.tickNs[at]);
    }
    const Stats lat = statsOf(latency);
    printRow(QStringLiteral("OLA: tick to universe (an OLA client), p99"), fixed(lat.p99Ms, 3) + QStringLiteral(" ms"),
             QStringLiteral("< 5 ms"), verdict(!latency.empty() && lat.p99Ms < 5.0));
    printRow(QStringLiteral("OLA: tick to universe, median / max"),
             fixed(lat.medianMs, 3) + QStringLiteral(" / ") + fixed(lat.maxMs, 3) + QStringLiteral(" ms"), QString(),
             Verdict::Info);
    printRow(QStringLiteral("OLA: new patterns at the universe / ticks, unmatched"),
             QString::number(latency.size()) + QStringLiteral(" / ") + QString::number(with.ticks)
                 + QStringLiteral(", ") + QString::number(unmatched),
             QString(), Verdict::Info);
    printWindow(QStringLiteral("player 20 ms, OLA output off"), without);
    printWindow(QStringLiteral("player 20 ms, OLA output on"), with);
    const double addedP99Us = (with.handOff.p99Ms - without.handOff.p99Ms) * 1000.0;
    printRow(QStringLiteral("OLA output: added to the engine's hand-off, p99"), fixed(addedP99Us, 1) + QStringLiteral(" us"),
             QStringLiteral("< 100 us"), verdict(addedP99Us < 100.0));
    const double tickShift = std::abs(with.tickInterval.p99Ms - without.tickInterval.p99Ms);
    // The engine's tick intervals follow the machine more than anything the
    // output does (the two states alternate): for information.
    printRow(QStringLiteral("OLA output: engine tick interval p99, with - without"), fixed(tickShift, 2) + QStringLiteral(" ms"),
             QString(), Verdict::Info);

    console->desk()->toggleSwitch();
    console->shutdown();
    return 0;
}
