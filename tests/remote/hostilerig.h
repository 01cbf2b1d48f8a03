#pragma once

// What the hostile tests of the remote share: a whole console with the
// virtual board, its flasher running, the lamp engine's ticks logged by an
// output of its own; raw clients on plain POSIX sockets, each on a thread of
// its own as another program would be; the process's memory.

#include "support/consolefixture.h"
#include "backend/deskcontrols.h"
#include "console/lampengine.h"
#include "core/steadyclock.h"
#include "device/lampoutput.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QEventLoop>
#include <QSet>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Under AddressSanitizer the resident memory is mostly the sanitizer's own
// (freed blocks held in quarantine, shadow memory): the memory bounds are
// checked in the ordinary build, the rest of each test in both.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentMemoryIsTheConsoles = false;
#else
constexpr bool kResidentMemoryIsTheConsoles = true;
#endif
// Under the sanitizers the console runs two to three times slower, and
// their own checks open descriptors (a pipe to probe memory): a reader's
// share of a flood is bounded more loosely there, and the case that leaves
// the process no descriptor runs in the ordinary build only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

namespace jdl::hostile {

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:").
inline long statusKiB(const char *field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Every tick of the lamp engine that handed a pattern on, with the pattern:
// an output after the board's, written on the engine's thread into storage
// given beforehand.
struct TickLog : public LampOutput
{
    const LampEngine *engine = nullptr;
    std::vector<qint64> tickNs = std::vector<qint64>(200000, 0);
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
    QString name() const override { return QStringLiteral("journal des tics"); }
    std::size_t size() const { return count.load(std::memory_order_acquire); }
};

// Runs the event loop as the program's runs it (QTest::qWaitFor sleeps
// between turns, which would slow the console down) until done() or
// timeoutMs; whether done() came.
template <typename Done>
bool runUntil(Done done, int timeoutMs)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}

inline void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The engine's intervals between ticks over a window of the log.
struct Intervals
{
    std::size_t count = 0;
    double medianMs = 0;
    double p99Ms = 0;
    double maxMs = 0;
};

inline Intervals intervalsOf(const TickLog &log, std::size_t begin, std::size_t end)
{
    std::vector<qint64> ns;
    qint64 last = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const qint64 t = log.tickNs[i];
        if (t == 0 || t == last)
            continue;   // a pattern sent between ticks carries the last tick's stamp
        if (last != 0)
            ns.push_back(t - last);
        last = t;
    }
    Intervals out;
    if (ns.empty())
        return out;
    std::sort(ns.begin(), ns.end());
    out.count = ns.size();
    out.medianMs = ns[ns.size() / 2] / 1e6;
    out.p99Ms = ns[std::min(ns.size() - 1, ns.size() * 99 / 100)] / 1e6;
    out.maxMs = ns.back() / 1e6;
    return out;
}

inline QString describe(const Intervals &i)
{
    return QStringLiteral("%1 intervals, median %2 ms, p99 %3 ms, max %4 ms")
        .arg(i.count).arg(i.medianMs, 0, 'f', 2).arg(i.p99Ms, 0, 'f', 2).arg(i.maxMs, 0, 'f', 2);
}

// The console on, the flasher running with fader 1 at its top (level 0: its
// channel never lights, so bit 0 of a report at the board can only come
// from something that acted: flash, the lamp test, lamp 1, an animation).
// Every control's value is watched: a change of any but the lamps the
// flasher moves (and those a test lets move) is something that acted.
struct HostileConsole
{
    TickLog ticks;   // before the console: it outlives the engine
    e2e::ConsoleFixture f;
    QSet<QString> moved;
    bool watching = false;

    bool start()
    {
        f.console->start();
        if (!f.plugBoard() || !f.switchOnLinked())
            return false;
        f.console->controls().find(deskcontrol::fader(0))->set(0);
        ticks.engine = &f.parts->engine();
        f.console->boards()->addOutput(&ticks);
        QObject::connect(&f.console->controls(), &ControlRegistry::valueChanged, f.console.get(),
                         [this](Control *c, int) {
                             if (watching)
                                 moved.insert(c->name());
                         });
        QTest::qWait(300);
        return f.parts->engine().driver() == LampEngine::Driver::Flasher;
    }

    // The controls that moved while watching, but the lamps 2 to 8 and allowed.
    QStringList movedBeyond(const QSet<QString> &allowed) const
    {
        QStringList out;
        for (const QString &name : moved) {
            const bool showLamp = name.startsWith(QLatin1String("lampe ")) && name != deskcontrol::lamp(0);
            if (!showLamp && !allowed.contains(name))
                out.append(name);
        }
        out.sort();
        return out;
    }

    // The board's lamp reports from fromNs on with bit 0 set.
    int reportsWithChannelOne(qint64 fromNs) const
    {
        int n = 0;
        for (const auto &entry : f.board->log()) {
            if (entry.timeNs >= fromNs && entry.report.size() > 2 && entry.report.at(1) == 1
                && (quint8(entry.report.at(2)) & 1))
                ++n;
        }
        return n;
    }
};

// One window of load against one without: the engine's intervals, the
// skipped ticks and the memory, measured around what load() does while
// the GUI thread's loop runs.
struct LoadFigures
{
    Intervals quiet;
    Intervals loaded;
    quint64 skippedQuiet = 0;
    quint64 skippedLoaded = 0;
    long rssBeforeKiB = 0;
    long rssAfterKiB = 0;
    long peakBeforeKiB = 0;
    long peakAfterKiB = 0;

    QString text() const
    {
        return QStringLiteral("without load: %1, %2 skipped; under load: %3, %4 skipped; "
                              "resident %5 -> %6 KiB, peak %7 -> %8 KiB")
            .arg(describe(quiet)).arg(skippedQuiet).arg(describe(loaded)).arg(skippedLoaded)
            .arg(rssBeforeKiB).arg(rssAfterKiB).arg(peakBeforeKiB).arg(peakAfterKiB);
    }
    // The lamps kept their time: the median on the flasher's period, the
    // p99 within a few milliseconds of the quiet window's, hardly any tick
    // skipped. Loose enough for a busy machine, far from what a GUI thread
    // or an engine held by the traffic gives (ticks tens of ms late).
    bool lampsKeptTime() const
    {
        const double period = LampEngine::kFlasherPeriodMs;
        return loaded.count > 0 && std::abs(loaded.medianMs - period) < 1.0
            && loaded.p99Ms < quiet.p99Ms + 5.0
            && skippedLoaded <= skippedQuiet + quint64(loaded.count / 50 + 2);
    }
};

template <typename Load>
LoadFigures measureUnderLoad(HostileConsole &c, int quietMs, Load load)
{
    LoadFigures out;
    LampEngine &engine = c.f.parts->engine();
    std::size_t at = c.ticks.size();
    quint64 skipped = engine.skippedTicks();
    runFor(quietMs);
    out.quiet = intervalsOf(c.ticks, at, c.ticks.size());
    out.skippedQuiet = engine.skippedTicks() - skipped;

    out.rssBeforeKiB = statusKiB("VmRSS:");
    out.peakBeforeKiB = statusKiB("VmHWM:");
    at = c.ticks.size();
    skipped = engine.skippedTicks();
    c.watching = true;
    load();
    c.watching = false;
    out.loaded = intervalsOf(c.ticks, at, c.ticks.size());
    out.skippedLoaded = engine.skippedTicks() - skipped;
    out.rssAfterKiB = statusKiB("VmRSS:");
    out.peakAfterKiB = statusKiB("VmHWM:");
    return out;
}

// --- raw clients --------------------------------------------------------------

// A TCP connection to 127.0.0.1:port from source (any address of 127/8),
// blocking, with 2 s timeouts; -1 when it cannot be made.
inline int connectFrom(const char *source, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    timeval timeout{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0
        || ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool sendAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

inline bool sendAll(int fd, const QByteArray &bytes)
{
    return sendAll(fd, bytes.constData(), std::size_t(bytes.size()));
}

// A WebSocket opening request.
inline QByteArray upgradeRequest(quint16 port, const QByteArray &pathAndQuery, const QByteArray &origin)
{
    return "GET " + pathAndQuery + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
          "Sec-WebSocket-Version: 13\r\nOrigin: " + origin + "\r\n\r\n";
}

// Reads what the server says until it closes, sends a close frame or
// completes a plain HTTP answer, or until timeoutMs.
inline QByteArray readAnswer(int fd, int timeoutMs)
{
    QByteArray got;
    const qint64 end = steadyClockNs() + qint64(timeoutMs) * 1000000;
    char buffer[65536];
    while (steadyClockNs() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int((end - steadyClockNs()) / 1000000) + 1) <= 0)
            break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        got.append(buffer, int(n));
        const int headerEnd = got.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            continue;
        const QByteArray head = got.left(headerEnd);
        if (head.startsWith("HTTP/1.1 101")) {
            // A close frame from the server (unmasked, opcode 8).
            const QByteArray frames = got.mid(headerEnd + 4);
            if (frames.contains(char(0x88)))
                break;
            continue;
        }
        const int at = head.toLower().indexOf("content-length:");
        if (at >= 0) {
            const int lineEnd = head.indexOf("\r\n", at);
            const int length = head.mid(at + 15, (lineEnd < 0 ? head.size() : lineEnd) - at - 15).trimmed().toInt();
            if (got.size() >= headerEnd + 4 + length)
                break;
        }
    }
    return got;
}

// What a refused client must never see: the page, or the list of controls
// the WebSocket sends to a paired page.
inline bool servedAnything(const QByteArray &answer)
{
    return answer.contains("jdlRemote") || answer.contains("\"controls\"") || answer.contains("data-control");
}

} // namespace jdl::hostile
