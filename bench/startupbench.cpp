// Start-up to the first painted frame, and the resident memory then.
//
// The parent starts this same program again in child mode several times and
// takes the steady-clock time just before each start. A child builds the
// console exactly as the program does at start (program folder, HID library
// with both backends, console model, main window, virtual board entry,
// start, show) and, once the main window's first frame has been painted and
// flushed, prints the steady-clock time and its resident memory, then
// quits. Start-up therefore covers loading the program and its libraries.
//
// Usage: jdl_bench_startup [--runs N]    (default 5)

#include "benchsupport.h"

#include "gui/application.h"
#include "backend/consolebackend.h"
#include "backend/simulatedboard.h"
#include "device/hidapibackend.h"
#include "device/hidlibrary.h"
#include "gui/mainwindow.h"
#include "gui/platform.h"
#include "core/programfolder.h"
#include "device/virtualboard.h"
#include "gui/virtualboardwindow.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

extern char **environ;

using namespace jdl;
using namespace jdl::bench;

namespace {

int child(int argc, char **argv)
{
    // As main.cpp.
    QApplication app(argc, argv);
    configureApplication(app);
    // The program folder as the program resolves it, run from the build's
    // complete program folder.
    ProgramFolderInputs inputs;
    inputs.executableFolder = QStringLiteral(JDL_PROGRAM_DIR);
    inputs.dataFolder = installedDataFolder(inputs.executableFolder);
    inputs.xdgDataHome = qEnvironmentVariable("XDG_DATA_HOME");
    inputs.home = QDir::homePath();
    const QString programFolder = resolveProgramFolder(inputs).path;

    ProgramBoards boards;
    HidLibrary &hid = boards.hid();
    SimulatedBoardRack &virtualBoards = boards.rack();

    QtFileDialogs dialogs;
    DesktopOpener opener;
    ConsoleBackend console(hid, dialogs, opener, programFolder);
    MainWindow window(console);
    QObject::connect(&hid, &HidLibrary::deviceUnavailable, &console,
                     [&console](const QString &, const QString &reason) { console.boards()->showDeviceProblem(reason); });
    dialogs.setParent(&window);
    VirtualBoardWindow::install(window, virtualBoards);

    FirstPaint watch(true);
    window.installEventFilter(&watch);
    console.start();
    window.show();
    return app.exec();
}

struct Run
{
    double startupMs = 0;
    long residentKiB = 0;
};

bool runChild(const char *self, Run *run)
{
    int out[2];
    if (pipe(out) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char arg0[] = "jdl_bench_startup";
    char arg1[] = "--child";
    char *args[] = {arg0, arg1, nullptr};

    pid_t pid = 0;
    const qint64 t0 = steadyClockNs();
    const int rc = posix_spawn(&pid, self, &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return false;
    }
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);

    long long paintedNs = 0;
    long rss = 0;
    const auto at = text.find("PAINTED ");
    if (at == std::string::npos || std::sscanf(text.c_str() + at, "PAINTED %lld %ld", &paintedNs, &rss) != 2)
        return false;
    run->startupMs = static_cast<double>(paintedNs - t0) / 1e6;
    run->residentKiB = rss;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--child") == 0)
            return child(argc, argv);
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
    }

    std::vector<double> times;
    std::vector<long> memory;
    for (int i = 0; i < runs; ++i) {
        Run run;
        if (!runChild("/proc/self/exe", &run)) {
            std::fprintf(stderr, "start-up run %d failed\n", i + 1);
            printRow(QStringLiteral("start-up to first painted frame"), QStringLiteral("failed"),
                     QStringLiteral("< 400 ms"), Verdict::Fail);
            return 1;
        }
        times.push_back(run.startupMs);
        memory.push_back(run.residentKiB);
    }
    std::vector<double> sortedTimes = times;
    std::sort(sortedTimes.begin(), sortedTimes.end());
    std::sort(memory.begin(), memory.end());
    const double median = sortedTimes[sortedTimes.size() / 2];
    const double worst = sortedTimes.back();
    const long rss = memory[memory.size() / 2];

    printRow(QStringLiteral("start-up to first painted frame, median of %1").arg(runs),
             fixed(median, 1) + QStringLiteral(" ms (first run ") + fixed(times.front(), 1)
                 + QStringLiteral(", worst ") + fixed(worst, 1) + QStringLiteral(")"),
             QStringLiteral("< 400 ms"), verdict(median < 400));
    printRow(QStringLiteral("resident memory at first frame"),
             fixed(static_cast<double>(rss) / 1024.0, 1) + QStringLiteral(" MiB"),
             QStringLiteral("< 80 MiB"), verdict(rss < 80 * 1024));
    return 0;
}
