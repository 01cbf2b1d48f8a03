// Output timing of the running console, measured where the board sees it.
//
// Builds the console as the program does (HID library with its hidapi and
// virtual backends, console model, main window shown), plugs the virtual
// board and switches the console on. The reports reach the board through the
// same writer path a real board gets; the board logs the steady-clock time
// of each one. Scenarios, in order:
//
//   the machine's floors, before the console exists: a bare 10 ms pace
//   timer on the GUI loop, and a bare thread sleeping to absolute deadlines
//   every 10 ms (what the lamp engine's thread does)
//   player at its start period (20 ms), before any fader move
//   channel flasher (10 ms) while an operator drags the faders
//   player at 15 ms x level 1 and 15 ms x level 10, operator dragging
//   stalled board (50 ms per write), operator dragging
//   CPU while flashing with the window shown, then switched off and idle
//
// The operator moves the pointer 125 times a second over the fader panel
// (real mouse events through the window), the status clock ticks and the
// settings dialog opens and closes every two seconds.
//
// Usage: jdl_bench_output [--seconds N] [--trace N]
//   --seconds N  measurement window, default 60
//   --trace N    after each scenario, on stderr: the N longest intervals
//                between ticks and the GUI work that ran in the 4 ms before
//                each late tick (M operator move, P repaint, D dialog), in
//                ms from the tick

#include "benchsupport.h"

#include "animation/animationbuttons.h"
#include "console/channelflasher.h"
#include "animation/animationplayer.h"
#include "backend/consolebackend.h"
#include "backend/consoleparts.h"
#include "console/faderbank.h"
#include "core/deskgeometry.h"
#include "gui/faderpanel.h"
#include "device/hidapibackend.h"
#include "device/hidlibrary.h"
#include "device/lampoutput.h"
#include "console/lampdriver.h"
#include "console/lampengine.h"
#include "console/pacetimer.h"
#include "core/realtimescheduling.h"
#include "gui/mainwindow.h"
#include "gui/platform.h"
#include "gui/settingsdialog.h"
#include "device/virtualboard.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QSlider>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#include <time.h>
#endif

// Delivers a mouse event to a window as the platform would (exported by Qt
// GUI for its test library).
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow *window, const QPointF &local, const QPointF &global,
                                      Qt::MouseButtons state, Qt::MouseButton button,
                                      QEvent::Type type, Qt::KeyboardModifiers mods, int timestamp);

using namespace jdl;
using namespace jdl::bench;

namespace {

constexpr int kOperatorPeriodMs = 8;     // 125 moves a second
constexpr int kDialogPeriodMs = 2000;    // the settings dialog opens, then closes
constexpr int kStallMs = 50;

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Gives a log its storage and touches it, so that filling it during a
// measurement does not show as growth of the console's resident memory.
template <typename T>
void prefault(std::vector<T> &log, std::size_t n)
{
    log.resize(n);
    log.clear();   // keeps the capacity
}

// Every pattern the lamp engine hands over, with the time of the tick that
// computed it: an output of the engine, after the board. Written on the
// engine's thread into storage given beforehand, read on the GUI thread up
// to the count published.
struct TickLog : public LampOutput
{
    std::vector<qint64> tickNs;
    std::vector<int> sent;
    const LampEngine *engine = nullptr;
    std::atomic<std::size_t> count{0};

    void reserve(std::size_t n)
    {
        tickNs.assign(n, 0);   // touched: filling them is not growth
        sent.assign(n, -1);
    }
    std::size_t size() const { return count.load(std::memory_order_acquire); }

    void sendPattern(quint8 pattern) override
    {
        const std::size_t i = count.load(std::memory_order_relaxed);
        if (i >= tickNs.size())
            return;
        tickNs[i] = engine->lastTickNs();
        sent[i] = pattern;
        count.store(i + 1, std::memory_order_release);
    }
    bool isPresent() const override { return true; }
    QString name() const override { return QStringLiteral("journal du banc"); }
};

struct DeviceReport
{
    qint64 timeNs;
    int pattern;
};

std::vector<DeviceReport> lampReports(const std::vector<VirtualBoard::LoggedReport> &log)
{
    std::vector<DeviceReport> out;
    out.reserve(log.size());
    for (const auto &r : log) {
        if (r.report.size() > 2 && static_cast<quint8>(r.report.at(1)) == 1)
            out.push_back({r.timeNs, static_cast<quint8>(r.report.at(2))});
    }
    return out;
}

// Pairs each report at the device with the tick that sent it. The writer
// sends the newest pattern it holds, so a report belongs to the latest tick
// before it that sent its pattern and that no earlier report took. Ticks
// whose pattern was replaced by a newer one before it could be written are
// counted as missing.
struct Matched
{
    std::vector<qint64> deviceNs;
    std::vector<qint64> latencyNs;
    int missing = 0;
};

Matched match(const TickLog &ticks, std::size_t begin, std::size_t end,
              const std::vector<DeviceReport> &reports)
{
    Matched m;
    int sending = 0;
    for (std::size_t i = begin; i < end; ++i)
        sending += ticks.sent[i] >= 0 ? 1 : 0;

    std::size_t next = begin;   // first tick no report has taken yet
    std::size_t upTo = begin;   // ticks before this one came before the report
    for (const DeviceReport &r : reports) {
        while (upTo < end && ticks.tickNs[upTo] <= r.timeNs)
            ++upTo;
        for (std::size_t j = upTo; j > next; --j) {
            const std::size_t i = j - 1;
            if (ticks.sent[i] == r.pattern) {
                m.deviceNs.push_back(r.timeNs);
                m.latencyNs.push_back(r.timeNs - ticks.tickNs[i]);
                next = i + 1;
                break;
            }
        }
    }
    m.missing = sending - static_cast<int>(m.deviceNs.size());
    return m;
}

// A piece of work on the GUI thread, for --trace.
struct GuiWork
{
    qint64 beginNs;
    qint64 endNs;
    char kind;       // M operator move, P repaint, D settings dialog, E other event
    int eventType;   // for E: the QEvent type
};

// With --trace, times every event the GUI thread delivers (outermost
// deliveries only) and keeps those over 0.1 ms, to show what else held a
// tick up.
class TracingApplication : public QApplication
{
public:
    TracingApplication(int &argc, char **argv) : QApplication(argc, argv) {}
    std::vector<GuiWork> *events = nullptr;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (events == nullptr || m_depth > 0)
            return QApplication::notify(receiver, event);
        ++m_depth;
        const int type = event->type();   // the event may not outlive delivery
        const qint64 t0 = steadyClockNs();
        const bool done = QApplication::notify(receiver, event);
        const qint64 t1 = steadyClockNs();
        --m_depth;
        if (t1 - t0 > 100'000 && events->size() < events->capacity())
            events->push_back({t0, t1, 'E', type});
        return done;
    }

private:
    int m_depth = 0;
};

// Times the main window's repaints: its widgets are painted and the frame
// flushed within the window's update request.
class PaintTimer : public QObject
{
public:
    explicit PaintTimer(std::vector<GuiWork> &work) : m_work(work) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest) {
            const qint64 t0 = steadyClockNs();
            const bool done = watched->event(event);   // QObject::event is public
            m_work.push_back({t0, steadyClockNs(), 'P', 0});
            return done;
        }
        return false;
    }

private:
    std::vector<GuiWork> &m_work;
};

class Rig
{
public:
    Rig()
    {
        // As the program builds itself at start.
        hid.addBackend(new HidapiBackend());
        board = new VirtualBoard();
        hid.addBackend(board);
        hid.start();
        parts = std::make_unique<ConsoleParts>(hid, dialogs, opener, QStringLiteral(JDL_PROGRAM_DIR));
        console = std::make_unique<ConsoleBackend>(*parts);
        window = std::make_unique<MainWindow>(*console);
        dialogs.setParent(window.get());

        // After the board: each entry is made once the board has the pattern.
        ticks.engine = &parts->engine();
        console->boards()->addOutput(&ticks);
        QObject::connect(&parts->faders(), &FaderBank::levelsRefreshed, window.get(),
                         [this] { ++movesHandled; });

        operatorTimer.setTimerType(Qt::PreciseTimer);
        operatorTimer.setInterval(kOperatorPeriodMs);
        QObject::connect(&operatorTimer, &QTimer::timeout, [this] { operatorMove(); });
        dialogTimer.setInterval(kDialogPeriodMs);
        QObject::connect(&dialogTimer, &QTimer::timeout, [this] { toggleDialog(); });

        paintTimer = std::make_unique<PaintTimer>(work);
        window->installEventFilter(paintTimer.get());
        console->start();
        window->show();
    }

    ~Rig()
    {
        window->removeEventFilter(paintTimer.get());
        operatorTimer.stop();
        dialogTimer.stop();
        window.reset();
        console.reset();
    }

    void startOperator()
    {
        // All eight channel faders follow the pointer as two groups; the
        // pointer runs up and down between the columns of knobs 0 and 1,
        // where no control lies above the panel.
        window->groupSelector()->setValue(3);
        operatorTimer.start();
        dialogTimer.start();
    }

    void stopOperator()
    {
        operatorTimer.stop();
        dialogTimer.stop();
        window->settingsDialog()->dismiss();
    }

    void operatorMove()
    {
        const qint64 t0 = steadyClockNs();
        FaderPanel *panel = window->faderPanel();
        constexpr int kX = 1600 / desk::kUnitsPerPixel;
        constexpr int kTop = 1000 / desk::kUnitsPerPixel;
        constexpr int kBottom = 3300 / desk::kUnitsPerPixel;
        y += dy;
        if (y <= kTop || y >= kBottom)
            dy = -dy;
        QWindow *w = window->windowHandle();
        const QPoint local = panel->mapTo(window.get(), QPoint(kX, y));
        timestamp += kOperatorPeriodMs;
        qt_handleMouseEvent(w, local, w->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                            QEvent::MouseMove, Qt::NoModifier, timestamp);
        ++movesSent;
        work.push_back({t0, steadyClockNs(), 'M', 0});
    }

    void toggleDialog()
    {
        const qint64 t0 = steadyClockNs();
        SettingsDialog *dialog = window->settingsDialog();
        if (dialog->isVisible())
            dialog->dismiss();
        else
            window->settingsAction()->trigger();
        work.push_back({t0, steadyClockNs(), 'D', 0});
    }

    HidLibrary hid;
    VirtualBoard *board = nullptr;
    QtFileDialogs dialogs;
    DesktopOpener opener;
    std::unique_ptr<ConsoleParts> parts;        // outlives console
    std::unique_ptr<ConsoleBackend> console;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<QObject> paintTimer;
    TickLog ticks;
    QTimer operatorTimer;
    QTimer dialogTimer;
    int y = 1000 / desk::kUnitsPerPixel + 1;
    int dy = 2;
    int timestamp = 0;
    long movesSent = 0;
    long movesHandled = 0;
    // Each operator move, repaint of the main window and opening or closing
    // of the settings dialog, in order.
    std::vector<GuiWork> work;
    std::vector<GuiWork> events;    // with --trace: other long event deliveries
    int trace = 0;                  // --trace N
};

// How long each piece of GUI work of one kind took.
std::vector<qint64> durationsOf(const std::vector<GuiWork> &work, char kind)
{
    std::vector<qint64> out;
    for (const GuiWork &w : work) {
        if (w.kind == kind)
            out.push_back(w.endNs - w.beginNs);
    }
    return out;
}

// The longest intervals between ticks and the GUI work just before each.
void printTrace(const Rig &rig, const QString &name, std::size_t begin, std::size_t end)
{
    std::vector<std::pair<qint64, std::size_t>> intervals;
    for (std::size_t i = begin + 1; i < end; ++i)
        intervals.emplace_back(rig.ticks.tickNs[i] - rig.ticks.tickNs[i - 1], i);
    const std::size_t shown = std::min<std::size_t>(static_cast<std::size_t>(rig.trace), intervals.size());
    std::partial_sort(intervals.begin(), intervals.begin() + static_cast<std::ptrdiff_t>(shown), intervals.end(),
                      [](const auto &a, const auto &b) { return a.first > b.first; });
    std::fprintf(stderr, "  trace, %s:\n", qPrintable(name));
    for (std::size_t k = 0; k < shown; ++k) {
        const qint64 tick = rig.ticks.tickNs[intervals[k].second];
        std::fprintf(stderr, "    %.3f ms, %.3f s in:", static_cast<double>(intervals[k].first) / 1e6,
                     static_cast<double>(tick - rig.ticks.tickNs[begin]) / 1e9);
        for (const auto *log : {&rig.work, &rig.events}) {
            for (const GuiWork &w : *log) {
                if (w.endNs <= tick - 4'000'000 || w.beginNs >= tick)
                    continue;
                std::fprintf(stderr, " %c", w.kind);
                if (w.kind == 'E')
                    std::fprintf(stderr, "%d", w.eventType);
                std::fprintf(stderr, "[%+.3f, %+.3f]", static_cast<double>(w.beginNs - tick) / 1e6,
                             static_cast<double>(w.endNs - tick) / 1e6);
            }
        }
        std::fprintf(stderr, "\n");
    }
}


// A bare thread sleeping to absolute deadlines every 10 ms, scheduled as the
// lamp engine's thread is, stamping each wake-up into storage given before.
class DeadlineProbe
{
public:
    explicit DeadlineProbe(std::size_t capacity) { prefault(m_stamps, capacity); }
    ~DeadlineProbe() { stop(); }

    void start()
    {
        m_stop = false;
        m_thread = std::thread([this] { run(); });
        if (LampEngine::probeScheduling() == LampEngine::Scheduling::RealtimeFifo)
            makeThreadFifo(m_thread.native_handle(), LampEngine::kRealtimePriority);
    }
    Stats stop()
    {
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
        }
        return statsOf(intervalsOf(m_stamps));
    }

private:
    void run()
    {
#ifdef Q_OS_LINUX
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        timespec next {};
        clock_gettime(CLOCK_MONOTONIC, &next);
        while (!m_stop.load()) {
            next.tv_nsec += 10'000'000;
            if (next.tv_nsec >= 1'000'000'000) {
                next.tv_nsec -= 1'000'000'000;
                ++next.tv_sec;
            }
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
            }
            if (m_stamps.size() < m_stamps.capacity())
                m_stamps.push_back(steadyClockNs());
        }
#endif
    }

    std::vector<qint64> m_stamps;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The thread floor: what a bare thread sleeping to absolute 10 ms deadlines
// gets on this machine, in this process (set before the console starts).
Stats g_threadFloor;

// Runs the lamps for the window and reports the figures at the device,
// against the thread floor moved to the driver's period: the interval's
// 1st and 99th percentiles within 0.1 ms of the floor's, the 99th within
// 0.5 ms of the period, the largest gap no more than 1 ms above the floor's
// (and under the period + 5 ms whenever the floor's is under 12 ms), no
// report lost, and the time from tick to board under 1 ms at the 99th
// percentile.
void measureDriver(Rig &rig, const QString &name, int seconds, double periodMs, bool withLatency)
{
    rig.board->takeLog();
    const std::size_t begin = rig.ticks.size();
    const quint64 replaced0 = rig.board->reportsReplaced();
    const quint64 behind0 = rig.board->reportsQueuedBehind();
    const long moves0 = rig.movesSent;
    const long handled0 = rig.movesHandled;
    rig.work.clear();
    rig.events.clear();
    runFor(seconds * 1000);
    const std::size_t end = rig.ticks.size();
    const long moves = rig.movesSent - moves0;
    const long handled = rig.movesHandled - handled0;
    runFor(50 + 2 * kStallMs);   // the last reports reach the board
    const Matched m = match(rig.ticks, begin, end, lampReports(rig.board->takeLog()));
    if (rig.trace > 0)
        printTrace(rig, name, begin, end);

    const double expected = 1000.0 / periodMs;
    const double rate = ratePerSecond(m.deviceNs);
    const Stats iv = statsOf(intervalsOf(m.deviceNs));
    const Stats &floor = g_threadFloor;
    const double shift = periodMs - 10.0;   // the floor moved to this period
    const double floorP01 = floor.p01Ms + shift;
    const double floorP99 = floor.p99Ms + shift;
    const double floorMax = floor.maxMs + shift;
    double gapLimit = floorMax + 1.0;
    if (floor.maxMs < 12.0)
        gapLimit = std::min(gapLimit, periodMs + 5.0 - 1e-9);
    printRow(name + QStringLiteral(": reports/s at the board"), fixed(rate, 2),
             fixed(expected, 2) + QStringLiteral(" +/- 0.05 %"),
             verdict(std::abs(rate - expected) <= expected * 0.0005));
    printRow(name + QStringLiteral(": interval p1"), fixed(iv.p01Ms, 2) + QStringLiteral(" ms"),
             QStringLiteral("floor ") + fixed(floorP01, 2) + QStringLiteral(" +/- 0.1 ms"),
             verdict(std::abs(iv.p01Ms - floorP01) <= 0.1));
    printRow(name + QStringLiteral(": interval p99"), fixed(iv.p99Ms, 2) + QStringLiteral(" ms"),
             QStringLiteral("floor ") + fixed(floorP99, 2) + QStringLiteral(" +/- 0.1 ms, ") + fixed(periodMs, 0)
                 + QStringLiteral(" +/- 0.5 ms"),
             verdict(std::abs(iv.p99Ms - floorP99) <= 0.1 && std::abs(iv.p99Ms - periodMs) <= 0.5));
    printRow(name + QStringLiteral(": largest gap"), fixed(iv.maxMs, 2) + QStringLiteral(" ms"),
             QStringLiteral("<= ") + fixed(gapLimit, 2) + QStringLiteral(" ms (floor ") + fixed(floorMax, 2)
                 + QStringLiteral(")"),
             verdict(iv.maxMs <= gapLimit));
    printRow(name + QStringLiteral(": ticks without their report"), QString::number(m.missing),
             QStringLiteral("0"), verdict(m.missing == 0));
    // Straight from the writer's queue: reports a newer one replaced (lost),
    // and reports that went behind an unsent one because the writer thread
    // was late to run, not the board (each one lost before that rule).
    printRow(name + QStringLiteral(": writer queue, replaced / queued behind a late writer"),
             QString::number(rig.board->reportsReplaced() - replaced0) + QStringLiteral(" / ")
                 + QString::number(rig.board->reportsQueuedBehind() - behind0),
             QString(), Verdict::Info);
    {
        // The engine's own wake-ups, before the writer thread and the board.
        const std::vector<qint64> tickNs(rig.ticks.tickNs.begin() + static_cast<std::ptrdiff_t>(begin),
                                         rig.ticks.tickNs.begin() + static_cast<std::ptrdiff_t>(end));
        const Stats ticks = statsOf(intervalsOf(tickNs));
        printRow(name + QStringLiteral(": engine tick interval p1 / p99 / largest"),
                 fixed(ticks.p01Ms, 2) + QStringLiteral(" / ") + fixed(ticks.p99Ms, 2) + QStringLiteral(" / ")
                     + fixed(ticks.maxMs, 2) + QStringLiteral(" ms"),
                 QString(), Verdict::Info);
    }
    if (withLatency) {
        const Stats lat = statsOf(m.latencyNs);
        printRow(name + QStringLiteral(": tick to board p99"), fixed(lat.p99Ms, 3) + QStringLiteral(" ms"),
                 QStringLiteral("< 1 ms"), verdict(lat.p99Ms < 1.0));
        printRow(name + QStringLiteral(": tick to board median / max"),
                 fixed(lat.medianMs, 3) + QStringLiteral(" / ") + fixed(lat.maxMs, 3) + QStringLiteral(" ms"),
                 QString(), Verdict::Info);
    }
    if (moves > 0) {
        const Stats mv = statsOf(durationsOf(rig.work, 'M'));
        printRow(name + QStringLiteral(": operator moves handled, p99 / max"),
                 QString::number(handled) + QStringLiteral(" of ") + QString::number(moves) + QStringLiteral(", ")
                     + fixed(mv.p99Ms, 2) + QStringLiteral(" / ") + fixed(mv.maxMs, 2) + QStringLiteral(" ms"),
                 QString(), Verdict::Info);
    }
    const Stats paint = statsOf(durationsOf(rig.work, 'P'));
    printRow(name + QStringLiteral(": window repaints, p99 / max"),
             QString::number(paint.count) + QStringLiteral(", ") + fixed(paint.p99Ms, 2) + QStringLiteral(" / ")
                 + fixed(paint.maxMs, 2) + QStringLiteral(" ms"),
             QString(), Verdict::Info);
    const std::vector<qint64> dialog = durationsOf(rig.work, 'D');
    if (!dialog.empty())
        printRow(name + QStringLiteral(": settings dialog open or close, max"),
                 fixed(statsOf(dialog).maxMs, 2) + QStringLiteral(" ms"), QString(), Verdict::Info);
}

void measureStall(Rig &rig, int seconds)
{
    LampDriver &driver = rig.parts->driver();
    rig.board->setWriteDelay(kStallMs);
    runFor(1000);   // settle into the stall
    rig.board->takeLog();
    // Reports already on their way when the log was cleared may still arrive:
    // the sent list starts a few ticks early to cover them.
    const std::size_t begin = rig.ticks.size() > 5 ? rig.ticks.size() - 5 : 0;
    const std::size_t tickBegin = rig.ticks.size();
    // The bench's own logs start empty, within the storage they were given.
    rig.work.clear();
    const long rss0 = residentKiB();
    runFor(seconds * 1000);
    const long rss1 = residentKiB();
    driver.disableFlasher();
    rig.parts->engine().waitUntilApplied();
    const std::size_t end = rig.ticks.size();

    // Let the writer drain: nothing new for four write times.
    quint64 received = rig.board->reportsReceived();
    for (int quiet = 0; quiet < 4;) {
        runFor(kStallMs);
        const quint64 now = rig.board->reportsReceived();
        quiet = now == received ? quiet + 1 : 0;
        received = now;
    }
    const std::vector<DeviceReport> reports = lampReports(rig.board->takeLog());
    rig.board->setWriteDelay(0);

    std::vector<qint64> tickStamps(rig.ticks.tickNs.begin() + static_cast<std::ptrdiff_t>(tickBegin),
                                   rig.ticks.tickNs.begin() + static_cast<std::ptrdiff_t>(end));
    const Stats iv = statsOf(intervalsOf(tickStamps));
    std::vector<int> sent;
    for (std::size_t i = begin; i < end; ++i) {
        if (rig.ticks.sent[i] >= 0)
            sent.push_back(rig.ticks.sent[i]);
    }
    // What reached the board must be a subsequence of what was sent, in
    // order, and end with the last pattern sent.
    std::size_t k = 0;
    bool subsequence = true;
    for (const DeviceReport &r : reports) {
        while (k < sent.size() && sent[k] != r.pattern)
            ++k;
        if (k == sent.size()) {
            subsequence = false;
            break;
        }
        ++k;
    }
    const bool endsWithLast = !reports.empty() && !sent.empty() && reports.back().pattern == sent.back();
    std::vector<qint64> deviceNs;
    for (const DeviceReport &r : reports)
        deviceNs.push_back(r.timeNs);

    const QString name = QStringLiteral("stalled board (50 ms/write)");
    printRow(name + QStringLiteral(": engine ticks/s"), fixed(ratePerSecond(tickStamps), 2),
             QStringLiteral("100.0 +/- 0.2 %"), verdict(std::abs(ratePerSecond(tickStamps) - 100.0) <= 0.2));
    printRow(name + QStringLiteral(": tick interval p99"), fixed(iv.p99Ms, 2) + QStringLiteral(" ms"),
             QStringLiteral("9 to 11 ms"), verdict(iv.p99Ms >= 9 && iv.p99Ms <= 11));
    printRow(name + QStringLiteral(": largest tick gap"), fixed(iv.maxMs, 2) + QStringLiteral(" ms"),
             QStringLiteral("<= 20 ms"), verdict(iv.maxMs <= 20));
    printRow(name + QStringLiteral(": reports/s at the board"), fixed(ratePerSecond(deviceNs), 2),
             QString(), Verdict::Info);
    printRow(name + QStringLiteral(": board got a subsequence, newest last"),
             QString::number(reports.size()) + QStringLiteral(" of ") + QString::number(end - tickBegin)
                 + (subsequence && endsWithLast ? QStringLiteral(", in order") : QStringLiteral(", OUT OF ORDER")),
             QStringLiteral("subsequence, ends with last"), verdict(subsequence && endsWithLast));
    printRow(name + QStringLiteral(": resident memory growth"),
             QString::number(rss1 - rss0) + QStringLiteral(" KiB (") + QString::number(rss0 / 1024)
                 + QStringLiteral(" MiB at start)"),
             QStringLiteral("<= 1024 KiB"), verdict(rss1 - rss0 <= 1024));

    driver.enableFlasher();
}

double measureCpu(int seconds)
{
    const double cpu0 = cpuSeconds();
    const qint64 t0 = steadyClockNs();
    runFor(seconds * 1000);
    const double cpu = cpuSeconds() - cpu0;
    const double wall = static_cast<double>(steadyClockNs() - t0) / 1e9;
    return 100.0 * cpu / wall;
}

} // namespace

int main(int argc, char **argv)
{
    int seconds = 60;
    int trace = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--trace") == 0 && i + 1 < argc)
            trace = std::max(0, std::atoi(argv[++i]));
    }
    TracingApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("jeu-de-lumiere"));
    std::fprintf(stderr, "output benchmark: %d s per measurement window (%s platform)\n", seconds,
                 qPrintable(QGuiApplication::platformName()));

    // What the machine itself allows: the lamps' timer alone in the process.
    {
        std::fprintf(stderr, "  bare pace timer...\n");
        std::vector<qint64> stamps;
        prefault(stamps, static_cast<std::size_t>(seconds) * 100 + 100);
        PaceTimer bare;
        bare.setInterval(10);
        QObject::connect(&bare, &PaceTimer::timeout, [&stamps] {
            if (stamps.size() < stamps.capacity())
                stamps.push_back(steadyClockNs());
        });
        bare.start();
        runFor(seconds * 1000);
        const Stats iv = statsOf(intervalsOf(stamps));
        printRow(QStringLiteral("machine floor: bare 10 ms GUI-loop timer, interval p1 / p99 / largest"),
                 fixed(iv.p01Ms, 2) + QStringLiteral(" / ") + fixed(iv.p99Ms, 2) + QStringLiteral(" / ")
                     + fixed(iv.maxMs, 2) + QStringLiteral(" ms"),
                 QString(), Verdict::Info);
    }
    // The second floor: a bare thread sleeping to absolute deadlines every
    // 10 ms, scheduled as the lamp engine's thread will be.
    {
        std::fprintf(stderr, "  bare deadline thread...\n");
        const LampEngine::Scheduling scheduling = LampEngine::probeScheduling();
        DeadlineProbe bare(static_cast<std::size_t>(seconds) * 100 + 100);
        bare.start();
        runFor(seconds * 1000);
        g_threadFloor = bare.stop();
        const Stats &iv = g_threadFloor;
        printRow(QStringLiteral("machine floor: bare 10 ms deadline thread, interval p1 / p99 / largest"),
                 fixed(iv.p01Ms, 2) + QStringLiteral(" / ") + fixed(iv.p99Ms, 2) + QStringLiteral(" / ")
                     + fixed(iv.maxMs, 2) + QStringLiteral(" ms"),
                 QStringLiteral("(") + LampEngine::schedulingName(scheduling) + QStringLiteral(")"), Verdict::Info);
    }

    Rig rig;
    printRow(QStringLiteral("lamp engine thread scheduling"),
             LampEngine::schedulingName(rig.parts->engine().scheduling()), QString(), Verdict::Info);
    rig.trace = trace;
    // Per window at most: 125 moves, about 200 repaints and 1 dialog a second.
    const auto perWindow = static_cast<std::size_t>(seconds) + 5;
    prefault(rig.work, perWindow * 530);
    if (trace > 0) {
        prefault(rig.events, perWindow * 1000);
        app.events = &rig.events;
    }
    rig.ticks.reserve(static_cast<std::size_t>(seconds) * 100 * 8 + 10000);
    rig.board->plug();
    runFor(500);   // shown, painted, board reported
    printRow(QStringLiteral("device writer thread scheduling (virtual board)"),
             threadSchedulingName(rig.board->writerScheduling(), LampEngine::kRealtimePriority - 1), QString(),
             Verdict::Info);
    rig.console->desk()->toggleSwitch();   // on: the flasher runs
    runFor(1000);

    std::fprintf(stderr, "  player at 20 ms...\n");
    AnimationButtons &buttons = rig.parts->buttons();
    buttons.click(AnimationButtons::OneWay);
    runFor(200);
    rig.dialogTimer.start();
    measureDriver(rig, QStringLiteral("player 20 ms (no fader move yet)"), seconds, 20, true);
    rig.dialogTimer.stop();
    buttons.click(AnimationButtons::OneWay);   // back to the flasher

    rig.startOperator();
    runFor(1000);
    std::fprintf(stderr, "  flasher with the operator...\n");
    {
        // The same bare thread, now beside the running console: what the
        // machine allows a deadline thread under this load.
        DeadlineProbe beside(static_cast<std::size_t>(seconds) * 100 + 400);
        beside.start();
        measureDriver(rig, QStringLiteral("flasher 10 ms + operator"), seconds, 10, true);
        const Stats iv = beside.stop();
        printRow(QStringLiteral("bare 10 ms deadline thread beside the flasher + operator, p1 / p99 / largest"),
                 fixed(iv.p01Ms, 2) + QStringLiteral(" / ") + fixed(iv.p99Ms, 2) + QStringLiteral(" / ")
                     + fixed(iv.maxMs, 2) + QStringLiteral(" ms"),
                 QString(), Verdict::Info);
    }

    // The general fader: level 1 (top 920), then level 10 (its start top).
    // The operator's next move sets the player's period from it.
    for (const auto &[top, level] : {std::pair{920, 1}, std::pair{1920, 10}}) {
        rig.parts->faders().setKnobTop(8, top);
        buttons.click(AnimationButtons::OneWay);
        runFor(500);
        const int period = rig.console->show()->playerPeriod();
        std::fprintf(stderr, "  player at %d ms with the operator...\n", period);
        measureDriver(rig, QStringLiteral("player 15 ms x level %1 + operator").arg(level), seconds, period, true);
        buttons.click(AnimationButtons::OneWay);
    }

    std::fprintf(stderr, "  stalled board...\n");
    measureStall(rig, seconds);

    rig.stopOperator();
    runFor(1000);
    std::fprintf(stderr, "  CPU while flashing...\n");
    const double flashing = measureCpu(seconds);
    printRow(QStringLiteral("CPU, flashing at 100 Hz, window shown"), fixed(flashing, 2) + QStringLiteral(" %"),
             QStringLiteral("<= 2 % of one core"), verdict(flashing <= 2.0));
    printRow(QStringLiteral("resident memory while flashing"),
             QString::number(residentKiB() / 1024) + QStringLiteral(" MiB (peak ")
                 + QString::number(peakResidentKiB() / 1024) + QStringLiteral(" MiB)"),
             QStringLiteral("< 80 MiB"), verdict(residentKiB() < 80 * 1024));

    rig.console->desk()->toggleSwitch();   // off
    runFor(1000);
    std::fprintf(stderr, "  CPU switched off and idle...\n");
    const double idle = measureCpu(seconds);
    printRow(QStringLiteral("CPU, switched off, idle"), fixed(idle, 2) + QStringLiteral(" %"),
             QStringLiteral("<= 0.3 % of one core"), verdict(idle <= 0.3));
    return 0;
}
