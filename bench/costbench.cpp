// What a show costs: CPU per thread, memory at start, start-up, and what
// wakes an idle console.
//
// The parent starts a console in child mode, built as main.cpp builds the
// program (HID library with its hidapi and virtual backends, console parts
// and façade, MIDI hub on RtMidi with its control surface, main window,
// virtual board entry, the remote switched off) in a copy of the build's program folder, and watches
// it from outside, so that the measuring costs the console nothing:
//
//   start-up: from just before the spawn to the window's first painted and
//   flushed frame, and the resident memory then, with sound, MIDI devices
//   and DMX unused (the MIDI hub lists its ports as the program's does);
//   flashing: the virtual board plugged, the console switched on, the
//   channel flasher at 100 reports a second, the window shown, nothing
//   else moving;
//   switched off: the same console switched off, window shown.
//
// Over each window the parent reads every thread of the child from
// /proc/<pid>/task/<tid>/: its name (stat), its CPU time in nanoseconds and
// its count of times it ran (schedstat), and its scheduling class. The
// engine's CPU per tick is the engine thread's CPU over 100 ms slices
// divided by the ticks of the slice (100 a second); its median is the p50.
//
// With --vs OTHER, OTHER is the same benchmark built from another tree (the
// build before a change): each round runs this one's child, then OTHER's,
// and every figure is printed for both, from the same run.
//
// Usage: jdl_bench_cost [--seconds N] [--rounds R] [--vs PATH] [--threads]
//   --seconds N  each measurement window (default 20)
//   --rounds R   interleaved rounds; the median round is printed (default 1)
//   --vs PATH    the previous build's jdl_bench_cost, run in turn with this one
//   --threads    every thread's figures, not only the named ones, on stderr too

#include "benchsupport.h"

#include "backend/consolebackend.h"
#include "backend/consoleparts.h"
#include "backend/simulatedboard.h"
#include "device/hidapibackend.h"
#include "device/hidlibrary.h"
#include "device/virtualboard.h"
#include "gui/application.h"
#include "gui/mainwindow.h"
#include "gui/platform.h"
#include "gui/remotedialog.h"
#include "gui/virtualboardwindow.h"
#include "live/controlsurface.h"
#include "midi/midihub.h"
#include "midi/rtmiditransport.h"
#include "remote/consolestatus.h"
#include "remote/remoteservice.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include "console/lampengine.h"
#include "core/realtimescheduling.h"

#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <memory>
#include <pthread.h>
#include <thread>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

using namespace jdl;
using namespace jdl::bench;

namespace {

// --- the child: the console --------------------------------------------------

int child(int argc, char **argv, const QString &programFolder)
{
    QApplication app(argc, argv);
    configureApplication(app);

    ProgramBoards boards;
    HidLibrary &hid = boards.hid();
    SimulatedBoard &simulatedBoard = boards.firstBoard();
    SimulatedBoardRack &virtualBoards = boards.rack();

    QtFileDialogs dialogs;
    DesktopOpener opener;
    ConsoleParts parts(hid, dialogs, opener, programFolder);
    ConsoleBackend console(parts);
    RtMidiTransport midiTransport;
    MidiHub midiHub(midiTransport);
    ControlSurface controlSurface(console, &midiHub);
    MainWindow window(console);
    window.attachControlSurface(&controlSurface);
    // The web remote and OSC, off as they are until turned on.
    ConsoleStatus remoteStatus(console);
    RemoteService remote(remoteStatus);
    RemoteDialog::install(window, remote);
    QObject::connect(&hid, &HidLibrary::deviceUnavailable, &console,
                     [&console](const QString &, const QString &reason) { console.boards()->showDeviceProblem(reason); });
    dialogs.setParent(&window);
    VirtualBoardWindow::install(window, virtualBoards);

    FirstPaint watch(false);
    window.installEventFilter(&watch);
    console.start();
    window.show();
    controlSurface.loadBindings();
    (void)remote.load();
    midiHub.start();

    // Orders from the parent, one a line on standard input.
    QSocketNotifier orders(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&orders, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QCoreApplication::exit(0);
            return;
        }
        pending.append(buffer, static_cast<size_t>(n));
        std::size_t eol;
        while ((eol = pending.find('\n')) != std::string::npos) {
            const std::string order = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            if (order == "flash") {
                simulatedBoard.plug();
                if (!console.desk()->isSwitchedOn())
                    console.desk()->toggleSwitch();   // on: the channel flasher runs
            } else if (order == "off") {
                if (console.desk()->isSwitchedOn())
                    console.desk()->toggleSwitch();
            } else if (order == "quit") {
                QCoreApplication::exit(0);
                return;
            }
            // Settled: the status bar has caught up, the board answered.
            QTimer::singleShot(1500, &app, [order] {
                std::printf("DONE %s\n", order.c_str());
                std::fflush(stdout);
            });
        }
    });
    return app.exec();
}

// --- the parent: watching a child --------------------------------------------

struct ThreadSample
{
    std::string name;
    qint64 cpuNs = 0;       // schedstat: time on a CPU
    qint64 runs = 0;        // schedstat: times it was put on a CPU
    int policy = -1;
    int priority = 0;
};

std::string readFile(const std::string &path)
{
    std::string text;
    FILE *f = std::fopen(path.c_str(), "re");
    if (!f)
        return text;
    char buffer[1024];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    std::fclose(f);
    return text;
}

// The thread's name from its stat line: between the first '(' and the last ')'.
std::string threadName(const std::string &stat)
{
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::string();
    return stat.substr(open + 1, close - open - 1);
}

std::map<int, ThreadSample> sampleThreads(pid_t pid)
{
    std::map<int, ThreadSample> out;
    const QString folder = QStringLiteral("/proc/%1/task").arg(pid);
    const QStringList tids = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &t : tids) {
        const int tid = t.toInt();
        const std::string base = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/";
        ThreadSample s;
        s.name = threadName(readFile(base + "stat"));
        long long cpu = 0, wait = 0, runs = 0;
        if (std::sscanf(readFile(base + "schedstat").c_str(), "%lld %lld %lld", &cpu, &wait, &runs) == 3) {
            s.cpuNs = cpu;
            s.runs = runs;
        }
        s.policy = sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK;
        sched_param param {};
        if (sched_getparam(tid, &param) == 0)
            s.priority = param.sched_priority;
        out[tid] = s;
    }
    return out;
}

qint64 engineCpuNs(pid_t pid, int engineTid)
{
    long long cpu = 0;
    const std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(engineTid) + "/schedstat";
    if (std::sscanf(readFile(path).c_str(), "%lld", &cpu) != 1)
        return -1;
    return cpu;
}

std::string policyName(int policy, int priority)
{
    switch (policy) {
    case SCHED_OTHER: return "SCHED_OTHER";
    case SCHED_FIFO: return "SCHED_FIFO " + std::to_string(priority);
    case SCHED_RR: return "SCHED_RR " + std::to_string(priority);
    case SCHED_BATCH: return "SCHED_BATCH";
    case SCHED_IDLE: return "SCHED_IDLE";
    default: return "?";
    }
}

struct ThreadFigure
{
    std::string name;
    std::string scheduling;
    double cpuPercent = 0;
    double runsPerSecond = 0;
};

struct Window
{
    double wholePercent = 0;                 // every thread's CPU over the wall time
    std::vector<ThreadFigure> threads;       // by name, threads of one name summed
    double engineUsPerTickP50 = -1;          // flashing only
    double floorUsPerWakeP50 = -1;           // the bare deadline thread beside it, flashing only
};

// A bare deadline thread in the benchmark itself, running beside the
// console while it flashes: what the engine's thread does to keep its pace
// and nothing else (see bareDeadlineThreadUs), for the floor under the same
// load. Its CPU clock is read from the measuring thread.
class BareDeadlineThread
{
public:
    BareDeadlineThread();
    ~BareDeadlineThread();
    qint64 cpuNs() const;

private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ready{false};
    clockid_t m_clock{};
    std::thread m_thread;
};

struct Child
{
    pid_t pid = -1;
    int toChild = -1;
    int fromChild = -1;
    std::string buffered;
    qint64 spawnedNs = 0;
};

bool readLine(Child &c, std::string &line, int timeoutMs)
{
    const qint64 until = steadyClockNs() + qint64(timeoutMs) * 1'000'000;
    for (;;) {
        const auto eol = c.buffered.find('\n');
        if (eol != std::string::npos) {
            line = c.buffered.substr(0, eol);
            c.buffered.erase(0, eol + 1);
            return true;
        }
        const qint64 left = (until - steadyClockNs()) / 1'000'000;
        if (left <= 0)
            return false;
        fd_set set;
        FD_ZERO(&set);
        FD_SET(c.fromChild, &set);
        timeval tv {static_cast<time_t>(left / 1000), static_cast<suseconds_t>((left % 1000) * 1000)};
        if (select(c.fromChild + 1, &set, nullptr, nullptr, &tv) <= 0)
            continue;
        char buffer[512];
        const ssize_t n = ::read(c.fromChild, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        c.buffered.append(buffer, static_cast<size_t>(n));
    }
}

// Waits for a line starting with prefix, skipping what the console prints.
bool waitFor(Child &c, const std::string &prefix, std::string &line, int timeoutMs = 20000)
{
    while (readLine(c, line, timeoutMs)) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            return true;
    }
    return false;
}

bool order(Child &c, const std::string &what)
{
    const std::string text = what + "\n";
    if (::write(c.toChild, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return false;
    std::string line;
    return waitFor(c, "DONE " + what, line);
}

bool spawnChild(const std::string &program, const QString &folder, Child &c)
{
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string arg0 = "jdl_bench_cost", arg1 = "--child", arg2 = folder.toStdString();
    char *args[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    c.spawnedNs = steadyClockNs();
    const int rc = posix_spawn(&c.pid, program.c_str(), &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        return false;
    }
    c.toChild = in[1];
    c.fromChild = out[0];
    return true;
}

void endChild(Child &c)
{
    if (c.pid <= 0)
        return;
    const char quit[] = "quit\n";
    (void)::write(c.toChild, quit, sizeof quit - 1);
    close(c.toChild);
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        if (waitpid(c.pid, &status, WNOHANG) == c.pid) {
            c.pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (c.pid > 0) {
        kill(c.pid, SIGKILL);
        waitpid(c.pid, nullptr, 0);
        c.pid = -1;
    }
    close(c.fromChild);
}

Window measure(const Child &c, int seconds, bool engineTicks)
{
    std::unique_ptr<BareDeadlineThread> bare;
    if (engineTicks)
        bare = std::make_unique<BareDeadlineThread>();
    std::vector<qint64> floorPerWakeNs;
    qint64 floorCpu = bare ? bare->cpuNs() : -1;
    const auto before = sampleThreads(c.pid);
    int engineTid = -1;
    for (const auto &[tid, s] : before) {
        if (s.name == "jdl-engine")
            engineTid = tid;
    }
    std::vector<qint64> perTickNs;
    const qint64 t0 = steadyClockNs();
    const qint64 end = t0 + qint64(seconds) * 1'000'000'000;
    qint64 sliceStart = t0;
    qint64 sliceCpu = engineTid > 0 ? engineCpuNs(c.pid, engineTid) : -1;
    while (steadyClockNs() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!engineTicks || engineTid <= 0)
            continue;
        const qint64 now = steadyClockNs();
        const qint64 cpu = engineCpuNs(c.pid, engineTid);
        const double ticks = static_cast<double>(now - sliceStart) / 10e6;   // 100 a second
        if (cpu >= 0 && sliceCpu >= 0 && ticks > 0)
            perTickNs.push_back(static_cast<qint64>(static_cast<double>(cpu - sliceCpu) / ticks));
        sliceCpu = cpu;
        if (bare) {
            const qint64 bareCpu = bare->cpuNs();
            if (bareCpu >= 0 && floorCpu >= 0 && ticks > 0)
                floorPerWakeNs.push_back(static_cast<qint64>(static_cast<double>(bareCpu - floorCpu) / ticks));
            floorCpu = bareCpu;
        }
        sliceStart = now;
    }
    const auto after = sampleThreads(c.pid);
    const double wall = static_cast<double>(steadyClockNs() - t0);

    Window w;
    std::map<std::string, ThreadFigure> byName;
    qint64 total = 0;
    for (const auto &[tid, s] : after) {
        const auto was = before.find(tid);
        const qint64 cpu = s.cpuNs - (was != before.end() ? was->second.cpuNs : 0);
        const qint64 runs = s.runs - (was != before.end() ? was->second.runs : 0);
        total += cpu;
        // The GUI thread is the process's first, named after the program.
        const std::string name = tid == c.pid ? "GUI thread (" + s.name + ")" : s.name;
        ThreadFigure &f = byName[name];
        f.name = name;
        const std::string scheduling = policyName(s.policy, s.priority);
        if (f.scheduling.empty())
            f.scheduling = scheduling;
        else if (f.scheduling.find(scheduling) == std::string::npos)
            f.scheduling += ", " + scheduling;
        f.cpuPercent += 100.0 * static_cast<double>(cpu) / wall;
        f.runsPerSecond += static_cast<double>(runs) / (wall / 1e9);
    }
    w.wholePercent = 100.0 * static_cast<double>(total) / wall;
    for (auto &[name, f] : byName)
        w.threads.push_back(f);
    std::sort(w.threads.begin(), w.threads.end(),
              [](const ThreadFigure &a, const ThreadFigure &b) { return a.cpuPercent > b.cpuPercent; });
    if (!perTickNs.empty())
        w.engineUsPerTickP50 = statsOf(perTickNs).medianMs * 1000.0;
    if (!floorPerWakeNs.empty())
        w.floorUsPerWakeP50 = statsOf(floorPerWakeNs).medianMs * 1000.0;
    return w;
}

struct Run
{
    double startupMs = -1;
    long residentKiB = -1;
    Window flashing;
    Window off;
    double floorUs = -1;   // the bare deadline thread, measured just before this run
    bool ok = false;
};

Run runOnce(const std::string &program, int seconds)
{
    Run run;
    // A program folder of its own: the console writes its files there.
    QTemporaryDir folder;
    const QString source = QStringLiteral(JDL_PROGRAM_DIR);
    QDirIterator it(source, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString to = folder.path() + QLatin1Char('/') + QDir(source).relativeFilePath(from);
        QDir().mkpath(QFileInfo(to).path());
        QFile::copy(from, to);
    }
    // Not the executable itself: the child is the console.
    QFile::remove(folder.path() + QStringLiteral("/jeu-de-lumiere"));

    Child c;
    if (!spawnChild(program, folder.path(), c)) {
        std::fprintf(stderr, "cannot start %s\n", program.c_str());
        return run;
    }
    std::string line;
    long long paintedNs = 0;
    long rss = 0;
    if (waitFor(c, "PAINTED ", line) && std::sscanf(line.c_str(), "PAINTED %lld %ld", &paintedNs, &rss) == 2) {
        run.startupMs = static_cast<double>(paintedNs - c.spawnedNs) / 1e6;
        run.residentKiB = rss;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));   // started, MIDI listed
    if (run.startupMs >= 0 && order(c, "flash")) {
        run.flashing = measure(c, seconds, true);
        if (order(c, "off")) {
            run.off = measure(c, seconds, false);
            run.ok = true;
        }
    }
    endChild(c);
    return run;
}

const ThreadFigure *threadNamed(const Window &w, const std::string &prefix)
{
    for (const ThreadFigure &f : w.threads) {
        if (f.name.compare(0, prefix.size(), prefix) == 0)
            return &f;
    }
    return nullptr;
}

double threadPercent(const Window &w, const std::string &prefix)
{
    const ThreadFigure *f = threadNamed(w, prefix);
    return f ? f->cpuPercent : 0.0;
}

// The GUI thread carries the process's own name.
const ThreadFigure *guiThread(const Window &w)
{
    for (const ThreadFigure &f : w.threads) {
        if (f.name.compare(0, 10, "GUI thread") == 0)
            return &f;
    }
    return nullptr;
}

void printThreads(const QString &label, const Window &w, const Window *previous)
{
    for (const ThreadFigure &f : w.threads) {
        QString value = fixed(f.cpuPercent, 3) + QStringLiteral(" %, ") + fixed(f.runsPerSecond, 1)
            + QStringLiteral(" runs/s");
        if (previous) {
            const ThreadFigure *p = threadNamed(*previous, f.name);
            value += p ? QStringLiteral(" (before: ") + fixed(p->cpuPercent, 3) + QStringLiteral(" %, ")
                        + fixed(p->runsPerSecond, 1) + QStringLiteral(" runs/s)")
                       : QStringLiteral(" (before: no such thread)");
        }
        printRow(label + QStringLiteral(": thread ") + QString::fromStdString(f.name),
                 value, QString::fromStdString(f.scheduling), Verdict::Info);
    }
    if (previous) {
        for (const ThreadFigure &p : previous->threads) {
            if (!threadNamed(w, p.name))
                printRow(label + QStringLiteral(": thread ") + QString::fromStdString(p.name),
                         QStringLiteral("gone (before: ") + fixed(p.cpuPercent, 3) + QStringLiteral(" %, ")
                             + fixed(p.runsPerSecond, 1) + QStringLiteral(" runs/s)"),
                         QString::fromStdString(p.scheduling), Verdict::Info);
        }
    }
}

// The round whose figure is the median, figure by figure.
template <typename F>
double medianOf(const std::vector<Run> &runs, F figure)
{
    std::vector<double> values;
    for (const Run &r : runs)
        values.push_back(figure(r));
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

QString withBefore(double value, const std::vector<Run> *previous, double (*figure)(const Run &), int decimals,
                   const QString &unit)
{
    QString text = fixed(value, decimals) + unit;
    if (previous && !previous->empty())
        text += QStringLiteral(" (before: ") + fixed(medianOf(*previous, figure), decimals) + unit
            + QStringLiteral(")");
    return text;
}

// The floor of the engine's figure on this machine: a bare thread doing
// what the engine's does to keep its pace and nothing else (one ppoll on
// an eventfd, timed out at each absolute deadline, 10 ms apart), scheduled
// as the engine's thread asks to be. Its CPU per wake-up.
double bareDeadlineThreadUs(int seconds)
{
    double perWakeUs = -1;
    std::thread probe([&] {
        const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wake < 0)
            return;
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        timespec cpu0 {}, cpu1 {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
        qint64 due = steadyClockNs();
        const int wakes = seconds * 100;
        for (int i = 0; i < wakes; ++i) {
            due += 10'000'000;
            const qint64 left = std::max<qint64>(0, due - steadyClockNs());
            const timespec timeout{time_t(left / 1'000'000'000), long(left % 1'000'000'000)};
            pollfd fd{wake, POLLIN, 0};
            ::ppoll(&fd, 1, &timeout, nullptr);
        }
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
        const double ns = double(cpu1.tv_sec - cpu0.tv_sec) * 1e9 + double(cpu1.tv_nsec - cpu0.tv_nsec);
        perWakeUs = ns / wakes / 1000.0;
        ::close(wake);
    });
    if (LampEngine::probeScheduling() == LampEngine::Scheduling::RealtimeFifo)
        makeThreadFifo(probe.native_handle(), LampEngine::kRealtimePriority);
    probe.join();
    return perWakeUs;
}

BareDeadlineThread::BareDeadlineThread()
{
    m_thread = std::thread([this] {
        const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        pthread_getcpuclockid(pthread_self(), &m_clock);
        m_ready.store(true, std::memory_order_release);
        qint64 due = steadyClockNs();
        while (!m_stop.load(std::memory_order_acquire)) {
            due += 10'000'000;
            const qint64 left = std::max<qint64>(0, due - steadyClockNs());
            const timespec timeout{time_t(left / 1'000'000'000), long(left % 1'000'000'000)};
            pollfd fd{wake, POLLIN, 0};
            ::ppoll(&fd, 1, &timeout, nullptr);
        }
        if (wake >= 0)
            ::close(wake);
    });
    if (LampEngine::probeScheduling() == LampEngine::Scheduling::RealtimeFifo)
        makeThreadFifo(m_thread.native_handle(), LampEngine::kRealtimePriority);
    while (!m_ready.load(std::memory_order_acquire))
        std::this_thread::yield();
}

BareDeadlineThread::~BareDeadlineThread()
{
    m_stop.store(true, std::memory_order_release);
    m_thread.join();
}

qint64 BareDeadlineThread::cpuNs() const
{
    timespec t {};
    if (clock_gettime(m_clock, &t) != 0)
        return -1;
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

} // namespace

int main(int argc, char **argv)
{
    int seconds = 20;
    int rounds = 1;
    std::string vs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--child") == 0 && i + 1 < argc)
            return child(argc, argv, QString::fromLocal8Bit(argv[i + 1]));
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--vs") == 0 && i + 1 < argc)
            vs = argv[++i];
    }
    QCoreApplication app(argc, argv);   // for QTemporaryDir and QDir only
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 1;
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    std::fprintf(stderr, "cost benchmark: %d round(s) of 2 x %d s windows, platform %s%s\n", rounds, seconds,
                 platform ? platform : "(default)", vs.empty() ? "" : ", against the previous build");

    std::vector<Run> now, before;
    const int floorSeconds = std::max(2, std::min(seconds / 2, 10));
    for (int r = 0; r < rounds; ++r) {
        // The floor in each round, just before each build's run: the
        // machine's wake-up cost moves between rounds.
        std::fprintf(stderr, "  round %d: floor, then this build...\n", r + 1);
        const double floorA = bareDeadlineThreadUs(floorSeconds);
        Run a = runOnce(self, seconds);
        a.floorUs = floorA;
        if (!a.ok) {
            printRow(QStringLiteral("cost benchmark"), QStringLiteral("the console did not run"), QString(),
                     Verdict::Fail);
            return 1;
        }
        now.push_back(a);
        if (!vs.empty()) {
            std::fprintf(stderr, "  round %d: floor, then the previous build...\n", r + 1);
            const double floorB = bareDeadlineThreadUs(floorSeconds);
            Run b = runOnce(vs, seconds);
            b.floorUs = floorB;
            if (b.ok)
                before.push_back(b);
        }
    }
    const std::vector<Run> *prev = before.empty() ? nullptr : &before;

    const auto startup = [](const Run &r) { return r.startupMs; };
    const auto memory = [](const Run &r) { return static_cast<double>(r.residentKiB) / 1024.0; };
    const auto whole = [](const Run &r) { return r.flashing.wholePercent; };
    const auto engine = [](const Run &r) { return r.flashing.engineUsPerTickP50; };
    const auto gui = [](const Run &r) {
        const ThreadFigure *f = guiThread(r.flashing);
        return f ? f->cpuPercent : 0.0;
    };
    const auto writer = [](const Run &r) { return threadPercent(r.flashing, "jdl-writer"); };
    const auto idle = [](const Run &r) { return r.off.wholePercent; };
    const auto floorOf = [](const Run &r) { return r.floorUs; };
    const auto floorBeside = [](const Run &r) { return r.flashing.floorUsPerWakeP50; };
    const auto engineOverFloor = [](const Run &r) {
        const double floor = r.flashing.floorUsPerWakeP50;
        return floor > 0 && r.flashing.engineUsPerTickP50 >= 0 ? r.flashing.engineUsPerTickP50 / floor : -1.0;
    };
    const auto wakeUps = [](const Run &r) {
        double sum = 0;
        for (const ThreadFigure &f : r.flashing.threads)
            sum += f.runsPerSecond;
        return sum;
    };
    const auto idleGui = [](const Run &r) {
        const ThreadFigure *f = guiThread(r.off);
        return f ? f->cpuPercent : 0.0;
    };

    const double s = medianOf(now, startup);
    const double m = medianOf(now, memory);
    const double w = medianOf(now, whole);
    const double e = medianOf(now, engine);
    const double g = medianOf(now, gui);
    const double wr = medianOf(now, writer);
    const double i = medianOf(now, idle);
    const QString ms = QStringLiteral(" ms"), pc = QStringLiteral(" %"), us = QStringLiteral(" us"),
                  mib = QStringLiteral(" MiB");
    printRow(QStringLiteral("start-up to first frame (cost run)"), withBefore(s, prev, startup, 1, ms),
             QStringLiteral("<= 120 ms"), verdict(s <= 120));
    printRow(QStringLiteral("resident memory at first frame, sound, MIDI devices and DMX unused"),
             withBefore(m, prev, memory, 1, mib), QStringLiteral("<= 40 MiB"), verdict(m <= 40));
    printRow(QStringLiteral("flashing 100 Hz, window shown: whole process"), withBefore(w, prev, whole, 2, pc),
             QStringLiteral("<= 1.6 % of a core"), verdict(w <= 1.6));
    printRow(QStringLiteral("flashing: engine CPU per tick, p50 of 100 ms slices"),
             withBefore(e, prev, engine, 1, us), QStringLiteral("<= 20 us"), verdict(e >= 0 && e <= 20));
    const double floorUs = medianOf(now, floorOf);
    const double ratio = medianOf(now, engineOverFloor);
    printRow(QStringLiteral("machine floor: a bare 100 Hz deadline thread, CPU per wake-up, before the run"),
             withBefore(floorUs, prev, floorOf, 1, us), QString(), Verdict::Info);
    printRow(QStringLiteral("machine floor: the same thread beside the flashing console, p50 of 100 ms slices"),
             withBefore(medianOf(now, floorBeside), prev, floorBeside, 1, us), QString(), Verdict::Info);
    printRow(QStringLiteral("flashing: engine CPU per tick over the floor beside it"),
             withBefore(ratio, prev, engineOverFloor, 2, QStringLiteral(" x")), QStringLiteral("<= 1.3 x"),
             verdict(ratio > 0 && ratio <= 1.3));
    printRow(QStringLiteral("flashing: the process's wake-ups (runs/s, every thread)"),
             withBefore(medianOf(now, wakeUps), prev, wakeUps, 1, QString()), QString(), Verdict::Info);
    printRow(QStringLiteral("flashing: GUI thread"), withBefore(g, prev, gui, 2, pc), QStringLiteral("<= 0.6 %"),
             verdict(g <= 0.6));
    printRow(QStringLiteral("flashing: board writer thread"), withBefore(wr, prev, writer, 2, pc),
             QStringLiteral("<= 0.5 %"), verdict(wr <= 0.5));
    printRow(QStringLiteral("switched off, window shown: whole process"), withBefore(i, prev, idle, 3, pc),
             QStringLiteral("<= 0.25 %"), verdict(i <= 0.25));
    printRow(QStringLiteral("switched off: GUI thread"), withBefore(medianOf(now, idleGui), prev, idleGui, 3, pc),
             QString(), Verdict::Info);

    // Every thread, from the median round by the whole-process figure.
    auto middle = [](const std::vector<Run> &runs, double (*figure)(const Run &)) {
        std::vector<const Run *> sorted;
        for (const Run &r : runs)
            sorted.push_back(&r);
        std::sort(sorted.begin(), sorted.end(), [figure](const Run *a, const Run *b) { return figure(*a) < figure(*b); });
        return sorted[sorted.size() / 2];
    };
    const Run *a = middle(now, whole);
    const Run *b = prev ? middle(*prev, whole) : nullptr;
    printThreads(QStringLiteral("flashing"), a->flashing, b ? &b->flashing : nullptr);
    const Run *ai = middle(now, idle);
    const Run *bi = prev ? middle(*prev, idle) : nullptr;
    printThreads(QStringLiteral("switched off"), ai->off, bi ? &bi->off : nullptr);
    // Nothing but the clock's second should wake an idle console: the
    // threads that ran more than twice a second, switched off.
    QStringList busy;
    for (const ThreadFigure &f : ai->off.threads) {
        if (f.runsPerSecond > 2.5)
            busy << QString::fromStdString(f.name) + QStringLiteral(" ") + fixed(f.runsPerSecond, 1);
    }
    printRow(QStringLiteral("switched off: threads running more than twice a second (runs/s)"),
             busy.isEmpty() ? QStringLiteral("none") : busy.join(QStringLiteral(", ")),
             QStringLiteral("none"), verdict(busy.isEmpty()));
    return 0;
}
