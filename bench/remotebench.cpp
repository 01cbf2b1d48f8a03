// The remote's figures, on the loopback, against the whole console with the
// virtual board (no window, as the console with no screen runs it):
//
//   OSC message to board report: a client on a thread of its own sends
//   "/jdl/test-lampes i 1" and "i 0" in turn every 20 ms, each stamped on
//   the steady clock just before it leaves; the lamp test hands its pattern
//   on at once (255, then 0), and the latency is the time to the first
//   report at the board with that pattern.
//   Browser tap to board report: Debian's chromium, headless, driven by
//   chromedriver (tests/remote/browserdriver.py) taps the page's "Test
//   lampes" button; the page stamps each click as the browser received it
//   (performance.timeOrigin + event.timeStamp, the wall clock), which is
//   brought to the steady clock by the offset between the two clocks.
//   Ten pages (or --pages P): the flasher running (the lamps change every tick, so every
//   page is sent the lamps at the remote's pace), a window with no page,
//   then one with ten tabs each on the page: the lamp engine's intervals,
//   the console's CPU, and each page's messages a second and their
//   intervals, counted in the page.
//
// Usage: jdl_bench_remote [--seconds N] [--pages P]
//   --seconds N  each window (default 20)
//   --pages P    the pages opened with the show running (default 10)

#include "benchsupport.h"

#include "backend/consolebackend.h"
#include "backend/consoleparts.h"
#include "backend/deskcontrols.h"
#include "console/lampengine.h"
#include "core/platformseams.h"
#include "device/hidlibrary.h"
#include "device/lampoutput.h"
#include "device/virtualboard.h"
#include "remote/consolestatus.h"
#include "remote/oscserver.h"
#include "remote/webremote.h"
#include "remote/remotesettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <cstdio>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

using namespace jdl;
using namespace jdl::bench;

namespace {

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

template <typename Done>
bool runUntil(Done done, int timeoutMs)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(2);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}


// Every tick of the engine that handed a pattern on.
struct TickLog : public LampOutput
{
    const LampEngine *engine = nullptr;
    std::vector<qint64> tickNs = std::vector<qint64>(1000000, 0);
    std::atomic<std::size_t> count{0};
    void sendPattern(quint8) override
    {
        const std::size_t i = count.load(std::memory_order_relaxed);
        if (i < tickNs.size()) {
            tickNs[i] = engine->lastTickNs();
            count.store(i + 1, std::memory_order_release);
        }
    }
    bool isPresent() const override { return true; }
    QString name() const override { return QStringLiteral("journal du banc"); }
    std::vector<qint64> stamps(std::size_t from, std::size_t to) const
    {
        std::vector<qint64> out;
        for (std::size_t i = from; i < to; ++i) {
            if (tickNs[i] != 0 && (out.empty() || out.back() != tickNs[i]))
                out.push_back(tickNs[i]);
        }
        return out;
    }
};

// The wall clock minus the steady clock, in nanoseconds.
qint64 wallMinusSteadyNs()
{
    timespec wall{};
    const qint64 a = steadyClockNs();
    clock_gettime(CLOCK_REALTIME, &wall);
    const qint64 b = steadyClockNs();
    return qint64(wall.tv_sec) * 1000000000 + wall.tv_nsec - (a + b) / 2;
}

// For each stamp, the time to the first lamp report at the board at or
// after it with the pattern it asked for.
std::vector<qint64> latencies(const std::vector<VirtualBoard::LoggedReport> &log,
                              const std::vector<std::pair<qint64, int>> &asked, int *unmatched)
{
    std::vector<qint64> out;
    *unmatched = 0;
    for (const auto &[at, pattern] : asked) {
        bool found = false;
        for (const auto &entry : log) {
            if (entry.timeNs >= at && entry.report.size() > 2 && entry.report.at(1) == 1
                && quint8(entry.report.at(2)) == pattern) {
                out.push_back(entry.timeNs - at);
                found = true;
                break;
            }
        }
        if (!found)
            ++*unmatched;
    }
    return out;
}

// The browser driver, one JSON command a line.
class Browser
{
public:
    bool start()
    {
        m_process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(JDL_BROWSER_DRIVER)});
        if (!m_process.waitForStarted(10000))
            return false;
        const QJsonObject first = read(60000);
        if (!first.value(QLatin1String("ok")).toBool()) {
            std::fprintf(stderr, "browser: %s\n", qUtf8Printable(first.value(QLatin1String("error")).toString()));
            return false;
        }
        return true;
    }
    ~Browser()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.write("{\"quit\": true}\n");
            if (!m_process.waitForFinished(10000))
                m_process.kill();
        }
    }
    QJsonObject run(const QJsonObject &command)
    {
        m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
        return read(30000);
    }
    QJsonValue eval(const QString &js) { return run({{QStringLiteral("eval"), js}}).value(QLatin1String("value")); }

private:
    QJsonObject read(int timeoutMs)
    {
        runUntil([this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; }, timeoutMs);
        return QJsonDocument::fromJson(m_process.readLine()).object();
    }
    QProcess m_process;
};

const char *kCountMessages =
    "window.jdlBench = {n: 0, t: []};"
    "window.jdlRemote.socket().addEventListener('message', (e) => {"
    "  window.jdlBench.n++; window.jdlBench.t.push(performance.now()); });"
    "return true;";

} // namespace

int main(int argc, char **argv)
{
    const int seconds = secondsArgument(argc, argv, 20, 2);
    int pageCount = 10;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--pages") == 0)
            pageCount = std::max(1, std::atoi(argv[++i]));
    }
    QCoreApplication app(argc, argv);
    std::fprintf(stderr, "remote benchmark: %d s windows\n", seconds);

    QTemporaryDir folder;
    QFile::copy(QDir(QStringLiteral(JDL_PROGRAM_DIR)).filePath(QStringLiteral("param.ini")),
                folder.filePath(QStringLiteral("param.ini")));
    HidLibrary hid;
    auto *board = new VirtualBoard();
    hid.addBackend(board);
    hid.start();
    NoFileDialogs dialogs;
    NoDocumentOpener opener;
    TickLog ticks;
    auto parts = std::make_unique<ConsoleParts>(hid, dialogs, opener, folder.path());
    auto console = std::make_unique<ConsoleBackend>(*parts);
    ticks.engine = &parts->engine();
    console->boards()->addOutput(&ticks);
    ConsoleStatus status(*console);
    console->start();
    board->plug();
    runFor(300);
    console->desk()->toggleSwitch();
    runFor(500);
    Control *lampTest = console->controls().find(QString::fromLatin1(deskcontrol::kLampTest));

    // --- OSC message to board report ------------------------------------------
    {
        OscServer osc(console->controls());
        osc.start(QHostAddress::LocalHost, 0);
        const quint16 port = osc.port();
        const int count = seconds * 50;
        std::vector<std::pair<qint64, int>> asked(std::size_t(count), {0, 0});
        std::atomic<bool> done{false};
        board->takeLog();
        std::thread sender([&] {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
            const QByteArray on("/jdl/test-lampes\0\0\0\0,i\0\0\0\0\0\x01", 28);
            const QByteArray off("/jdl/test-lampes\0\0\0\0,i\0\0\0\0\0\0", 28);
            for (int i = 0; i < count; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                const QByteArray &m = i % 2 == 0 ? on : off;
                asked[std::size_t(i)] = {steadyClockNs(), i % 2 == 0 ? 255 : 0};
                ::sendto(fd, m.constData(), std::size_t(m.size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
            }
            ::close(fd);
            done = true;
        });
        runUntil([&] { return done.load(); }, seconds * 2000 + 10000);
        sender.join();
        runFor(200);
        int unmatched = 0;
        const Stats s = statsOf(latencies(board->takeLog(), asked, &unmatched));
        printRow(QStringLiteral("OSC message to board report p99"), fixed(s.p99Ms, 2) + QStringLiteral(" ms"),
                 QStringLiteral("< 5 ms"), verdict(s.count > 0 && s.p99Ms < 5.0 && unmatched == 0));
        printRow(QStringLiteral("OSC message to board report: median / max, measured / unmatched"),
                 fixed(s.medianMs, 2) + QStringLiteral(" / ") + fixed(s.maxMs, 2) + QStringLiteral(" ms, ")
                     + QString::number(s.count) + QStringLiteral(" / ") + QString::number(unmatched),
                 QString(), Verdict::Info);
        osc.stop();
    }
    if (lampTest->value())
        lampTest->set(0);

    // --- the browser ------------------------------------------------------------
    Browser browser;
    WebRemote web(console->controls(), &status);
    web.start(QHostAddress::LocalHost, 0, RemoteSettings::newToken());
    if (!browser.start()) {
        printRow(QStringLiteral("Browser tap to board report p99"), QStringLiteral("no browser"), QStringLiteral("< 30 ms"),
                 Verdict::Fail);
        return 0;
    }
    browser.run({{QStringLiteral("open"), web.pageUrl()}});
    runUntil([&] { return web.pages().size() == 1; }, 10000);
    // Polled from here, never from a timer: one command to the browser at a time.
    for (int i = 0; i < 100 && !browser.eval(QStringLiteral("return !!document.querySelector('[data-control=\"test-lampes\"]')")).toBool(); ++i)
        runFor(100);
    browser.eval(QStringLiteral("window.jdlTaps = []; document.addEventListener('click', (e) => "
                                "window.jdlTaps.push(performance.timeOrigin + e.timeStamp), true); return true;"));
    {
        const int taps = seconds * 10;
        board->takeLog();
        for (int i = 0; i < taps; ++i) {
            const QJsonObject r = browser.run({{QStringLiteral("click"), QStringLiteral("[data-control=\"test-lampes\"]")}});
            if (i == 0 && !r.value(QLatin1String("ok")).toBool())
                std::fprintf(stderr, "tap: %s\n", qUtf8Printable(r.value(QLatin1String("error")).toString()));
            runFor(40);
        }
        runFor(200);
        const QJsonObject tapsAnswer = browser.run({{QStringLiteral("eval"), QStringLiteral("return window.jdlTaps")}});
        if (!tapsAnswer.value(QLatin1String("ok")).toBool() || !tapsAnswer.value(QLatin1String("value")).isArray())
            std::fprintf(stderr, "taps: %s\n", QJsonDocument(tapsAnswer).toJson(QJsonDocument::Compact).constData());
        const QJsonArray stamps = tapsAnswer.value(QLatin1String("value")).toArray();
        const qint64 offset = wallMinusSteadyNs();
        std::vector<std::pair<qint64, int>> asked;
        bool lit = false;   // the lamp test off before the first tap
        for (const QJsonValue &v : stamps) {
            lit = !lit;
            asked.push_back({qint64(v.toDouble() * 1e6) - offset, lit ? 255 : 0});
        }
        int unmatched = 0;
        const Stats s = statsOf(latencies(board->takeLog(), asked, &unmatched));
        printRow(QStringLiteral("Browser tap to board report p99"), fixed(s.p99Ms, 2) + QStringLiteral(" ms"),
                 QStringLiteral("< 30 ms"), verdict(s.count > 0 && s.p99Ms < 30.0 && unmatched == 0));
        printRow(QStringLiteral("Browser tap to board report: median / max, measured / unmatched"),
                 fixed(s.medianMs, 2) + QStringLiteral(" / ") + fixed(s.maxMs, 2) + QStringLiteral(" ms, ")
                     + QString::number(s.count) + QStringLiteral(" / ") + QString::number(unmatched),
                 QString(), Verdict::Info);
    }
    if (lampTest->value())
        lampTest->set(0);

    // --- ten pages with the show running -----------------------------------------
    // The flasher again (the lamp test stopped it), the first page left.
    console->desk()->toggleSwitch();
    runFor(300);
    console->desk()->toggleSwitch();
    web.cutAll();
    browser.run({{QStringLiteral("open"), QStringLiteral("about:blank")}});
    runFor(1000);
    auto window = [&](double *cpuPercent) {
        const std::size_t from = ticks.count.load();
        const double cpu = cpuSeconds();
        const qint64 t0 = steadyClockNs();
        runFor(seconds * 1000);
        *cpuPercent = (cpuSeconds() - cpu) / ((steadyClockNs() - t0) / 1e9) * 100.0;
        return statsOf(intervalsOf(ticks.stamps(from, ticks.count.load())));
    };
    double cpuNone = 0, cpuTen = 0, cpuNoneAfter = 0;
    const Stats none = window(&cpuNone);
    browser.run({{QStringLiteral("open"), web.pageUrl()}});
    for (int i = 1; i < pageCount; ++i)
        browser.run({{QStringLiteral("newtab"), web.pageUrl()}});
    runUntil([&] { return int(web.pages().size()) == pageCount; }, 20000);
    runFor(1000);
    for (int i = 0; i < pageCount; ++i) {
        browser.run({{QStringLiteral("tab"), i}});
        browser.eval(QString::fromLatin1(kCountMessages));
    }
    const int pagesConnected = int(web.pages().size());
    const quint64 sentBefore = web.counts().broadcasts;
    const qint64 sentFrom = steadyClockNs();
    const Stats ten = window(&cpuTen);
    // What the console had to tell: a page is at the screen's pace when it
    // gets every message sent (the console gathers changes for a frame), not
    // 60 a second when the desk changes less often.
    const double sentRate = double(web.counts().broadcasts - sentBefore) / ((steadyClockNs() - sentFrom) / 1e9);
    double slowestRate = 1e9;
    double worstP99 = 0;
    for (int i = 0; i < pageCount; ++i) {
        browser.run({{QStringLiteral("tab"), i}});
        const QJsonArray t = browser.eval(QStringLiteral("return window.jdlBench.t")).toArray();
        std::vector<qint64> stamps;
        for (const QJsonValue &v : t)
            stamps.push_back(qint64(v.toDouble() * 1e6));
        if (stamps.size() < 2) {
            slowestRate = 0;
            continue;
        }
        slowestRate = std::min(slowestRate, ratePerSecond(stamps));
        worstP99 = std::max(worstP99, statsOf(intervalsOf(stamps)).p99Ms);
    }
    web.cutAll();
    browser.run({{QStringLiteral("tab"), 0}});
    runFor(1000);
    const Stats noneAfter = window(&cpuNoneAfter);

    const QString pagesText = QString::number(pageCount) + QStringLiteral(" pages");
    const double noise = std::abs(none.p99Ms - noneAfter.p99Ms);
    const double base = (none.p99Ms + noneAfter.p99Ms) / 2;
    printRow(pagesText + QStringLiteral(", show running: engine interval p99, none / with them / none"),
             fixed(none.p99Ms, 2) + QStringLiteral(" / ") + fixed(ten.p99Ms, 2) + QStringLiteral(" / ")
                 + fixed(noneAfter.p99Ms, 2) + QStringLiteral(" ms"),
             QStringLiteral("within noise (0.5 ms)"), verdict(std::abs(ten.p99Ms - base) <= std::max(noise, 0.5)));
    printRow(pagesText + QStringLiteral(": engine interval median / max, with them"),
             fixed(ten.medianMs, 2) + QStringLiteral(" / ") + fixed(ten.maxMs, 2) + QStringLiteral(" ms"), QString(),
             Verdict::Info);
    const double cpuNoise = std::abs(cpuNone - cpuNoneAfter);
    printRow(pagesText + QStringLiteral(": console CPU, none / with them / none"),
             fixed(cpuNone, 2) + QStringLiteral(" / ") + fixed(cpuTen, 2) + QStringLiteral(" / ")
                 + fixed(cpuNoneAfter, 2) + QStringLiteral(" % of a core"),
             QStringLiteral("within noise (1 % of a core)"),
             verdict(cpuTen - (cpuNone + cpuNoneAfter) / 2 <= std::max(cpuNoise, 1.0)));
    printRow(pagesText + QStringLiteral(": updates a second, slowest page / sent by the console"),
             fixed(slowestRate, 1) + QStringLiteral(" / ") + fixed(sentRate, 1) + QStringLiteral(" /s, interval p99 ")
                 + fixed(worstP99, 1) + QStringLiteral(" ms (") + QString::number(pagesConnected)
                 + QStringLiteral(" pages)"),
             QStringLiteral("every page gets >= 95 % of what is sent, at most one a frame"),
             verdict(pagesConnected == pageCount && slowestRate >= 0.95 * sentRate && sentRate <= 1000.0 / WebRemote::kFeedbackIntervalMs + 1));

    web.stop();
    console->desk()->toggleSwitch();
    console.reset();
    parts.reset();
    return 0;
}
