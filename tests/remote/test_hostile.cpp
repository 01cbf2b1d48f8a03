// The remote under attack, with real parts on the loopback: the whole
// console with the virtual board and its flasher running, the web remote and
// OSC as the program runs them, and clients on plain sockets, each on a
// thread of its own as another program would be.
//
//   1 000 WebSocket and page requests without the token, with a wrong one,
//   or with the right one from another site (Origin), from a thousand
//   addresses and from one that keeps trying;
//   10 000 OSC messages a second for three seconds: valid ones, invalid
//   ones for the controls, unknown addresses and junk;
//   a 16 MB WebSocket frame from a paired page, right after the opening
//   request, without the token, and as a message of many small frames;
//   200 MB on one connection without the token: a body, a chunked body,
//   one endless header, one endless address;
//   1 000 idle or half-sent connections at once, and the same when the
//   process has no descriptor left.
//
// Each time: the lamps keep their time (the engine's intervals against a
// window without load), memory stays bounded (resident set before and
// after, and its peak), nothing acts (no control moves that the traffic
// could not move, no report at the board that only a control could give),
// and afterwards a paired page is still served. The figures are printed
// (docs/reliability.md has them).

#include "hostilerig.h"

#include "remote/consolestatus.h"
#include "remote/oscserver.h"
#include "remote/remotesettings.h"
#include "remote/webremote.h"

#include <QSignalSpy>
#include <QtTest>

#include <lo/lo.h>

#include "core/descriptorlimit.h"

#include <QDir>

#include <cerrno>
#include <cstdarg>
#include <thread>

#include <sys/resource.h>
#include <sys/time.h>

using namespace jdl;
using namespace jdl::hostile;

namespace {

QByteArray oscPacket(const char *address, const char *types, ...)
{
    lo_message m = lo_message_new();
    va_list args;
    va_start(args, types);
    for (const char *t = types; *t; ++t) {
        switch (*t) {
        case 'i': lo_message_add_int32(m, va_arg(args, int)); break;
        case 'f': lo_message_add_float(m, float(va_arg(args, double))); break;
        case 's': lo_message_add_string(m, va_arg(args, const char *)); break;
        }
    }
    va_end(args);
    std::size_t size = 0;
    void *bytes = lo_message_serialise(m, address, nullptr, &size);
    const QByteArray out(static_cast<const char *>(bytes), int(size));
    std::free(bytes);
    lo_message_free(m);
    return out;
}

// A paired page on a raw socket, from 127.0.0.1: true once the console sent
// it the list of controls. On a thread of its own, the console's loop
// running meanwhile.
bool pageServedFromOwnThread(quint16 port, const QByteArray &token)
{
    const int fd = connectFrom("127.0.0.1", port);
    if (fd < 0)
        return false;
    sendAll(fd, upgradeRequest(port, "/ws?t=" + token, "http://127.0.0.1:" + QByteArray::number(port)));
    QByteArray got;
    const qint64 end = steadyClockNs() + 3000000000LL;
    char buffer[65536];
    while (!got.contains("\"controls\"") && steadyClockNs() < end) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        got.append(buffer, int(n));
    }
    ::close(fd);
    return got.contains("\"controls\"");
}

bool pairedPageServed(quint16 port, const QByteArray &token, double *ms = nullptr)
{
    std::atomic<int> served{-1};
    const qint64 start = steadyClockNs();
    std::atomic<qint64> end{0};
    std::thread page([&] {
        served = pageServedFromOwnThread(port, token) ? 1 : 0;
        end = steadyClockNs();
    });
    runUntil([&] { return served.load() >= 0; }, 5000);
    page.join();
    if (ms)
        *ms = (end.load() - start) / 1e6;
    return served.load() == 1;
}

// Whether the console has closed fd (an end of stream or a reset), without
// waiting.
bool closedByTheConsole(int fd)
{
    char buffer[4096];
    while (true) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0)
            return true;
        if (n < 0)
            return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
    }
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A client's 16 MB text frame, masked as a client's must be, whose payload
// is a valid command padded with spaces (valid JSON whole): were it read
// whole, it would start animation 1 (whose pattern lights channel 1).
QByteArray frameHeader(quint64 length, bool fin, quint8 opcode)
{
    QByteArray h;
    h.append(char((fin ? 0x80 : 0) | opcode));
    if (length < 126) {
        h.append(char(0x80 | length));
    } else if (length < 65536) {
        h.append(char(0x80 | 126));
        h.append(char(length >> 8));
        h.append(char(length & 0xFF));
    } else {
        h.append(char(0x80 | 127));
        for (int i = 7; i >= 0; --i)
            h.append(char((length >> (8 * i)) & 0xFF));
    }
    h.append(QByteArray(4, '\0'));   // a zero mask leaves the payload as it is
    return h;
}

constexpr quint64 kSixteenMegabytes = 16ull * 1024 * 1024;

// Streams a 16 MB payload (as one frame, or as fragments of 4 KB) after
// prefix on fd, until the console stops taking it. Returns the bytes sent.
quint64 streamSixteenMegabytes(int fd, const QByteArray &prefix, bool fragmented)
{
    QByteArray chunk(64 * 1024, ' ');
    const QByteArray command("{\"op\":\"press\",\"c\":\"bouton 1\"}");
    quint64 sent = 0;
    if (!sendAll(fd, prefix))
        return 0;
    if (!fragmented) {
        QByteArray first = frameHeader(kSixteenMegabytes, true, 0x1) + command;
        first.append(QByteArray(int(chunk.size() - command.size()), ' '));
        if (!sendAll(fd, first))
            return 0;
        sent += chunk.size();
        while (sent < kSixteenMegabytes && sendAll(fd, chunk))
            sent += chunk.size();
        return sent;
    }
    constexpr int kFragment = 4000;
    QByteArray piece = frameHeader(kFragment, false, 0x1) + command + QByteArray(kFragment - command.size(), ' ');
    while (sent < kSixteenMegabytes && sendAll(fd, piece)) {
        sent += kFragment;
        piece = frameHeader(kFragment, false, 0x0) + QByteArray(kFragment, ' ');
    }
    return sent;
}

} // namespace

class TestHostile : public QObject
{
    Q_OBJECT

private slots:
    void thousandWebSocketsWithoutTheToken();
    void oscFloodTenThousandASecond();
    void sixteenMegabyteFrames();
    void twoHundredMegabytesWithoutTheToken();
    void thousandIdleConnections();
    void noDescriptorLeft();
};

void TestHostile::thousandWebSocketsWithoutTheToken()
{
    HostileConsole c;
    QVERIFY(c.start());
    ConsoleStatus status(*c.f.console);
    WebRemote web(c.f.console->controls(), &status);
    const QByteArray token = RemoteSettings::newToken();
    QVERIFY(web.start(QHostAddress::LocalHost, 0, token));
    const quint16 port = web.port();
    QSignalSpy pages(&web, &WebRemote::pagesChanged);
    const QByteArray ownOrigin = "http://127.0.0.1:" + QByteArray::number(port);
    const QByteArray wrong = RemoteSettings::newToken();

    // Eight clients at once, 125 attempts each over three seconds (an
    // attempt every 24 ms each, about 330 a second in all): seven from
    // addresses of their own (127.0.1.x ... 127.0.7.x, one per attempt), one
    // from a single address that keeps trying (and is soon paused).
    constexpr int kClients = 8;
    constexpr int kEach = 125;
    std::atomic<int> attempts{0}, served{0}, unreachable{0}, silent{0};
    const qint64 fromNs = steadyClockNs();
    const LoadFigures figures = measureUnderLoad(c, 2000, [&] {
        std::vector<std::thread> clients;
        for (int k = 0; k < kClients; ++k) {
            clients.emplace_back([&, k] {
                const qint64 start = steadyClockNs();
                for (int i = 0; i < kEach; ++i) {
                    const qint64 due = start + qint64(i) * 24000000;
                    while (steadyClockNs() < due)
                        std::this_thread::sleep_for(std::chrono::microseconds(500));
                    const QByteArray source = k == kClients - 1 ? QByteArray("127.0.9.9")
                        : "127.0." + QByteArray::number(k + 1) + '.' + QByteArray::number(i + 1);
                    const int fd = connectFrom(source.constData(), port);
                    ++attempts;
                    if (fd < 0) {
                        ++unreachable;
                        continue;
                    }
                    QByteArray request;
                    switch (i % 4) {
                    case 0: request = upgradeRequest(port, "/ws", ownOrigin); break;
                    case 1: request = upgradeRequest(port, "/ws?t=" + wrong, ownOrigin); break;
                    case 2: request = upgradeRequest(port, "/ws?t=" + token, "http://evil.example"); break;
                    default:
                        request = "GET /?t=" + wrong.left(20) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
                        break;
                    }
                    sendAll(fd, request);
                    const QByteArray answer = readAnswer(fd, 3000);
                    if (servedAnything(answer))
                        ++served;
                    if (answer.isEmpty())
                        ++silent;
                    ::close(fd);
                }
            });
        }
        QVERIFY(runUntil([&] { return attempts.load() == kClients * kEach; }, 50000));
        for (std::thread &t : clients)
            t.join();
        runFor(200);
    });
    qInfo("1000 WebSockets without the token: %s; refused %llu, unreachable %d, silent %d",
          qPrintable(figures.text()), web.counts().refused, unreachable.load(), silent.load());

    QCOMPARE(attempts.load(), kClients * kEach);
    QCOMPARE(unreachable.load(), 0);
    QCOMPARE(served.load(), 0);
    QCOMPARE(pages.size(), 0);
    QVERIFY(web.pages().isEmpty());
    QCOMPARE(web.counts().refused, quint64(kClients * kEach));
    QCOMPARE(web.counts().acted, quint64(0));
    QCOMPARE(c.movedBeyond({}), QStringList());
    QCOMPARE(c.reportsWithChannelOne(fromNs), 0);
    QVERIFY2(figures.lampsKeptTime(), qPrintable(figures.text()));
    if (kResidentMemoryIsTheConsoles)
        QVERIFY2(figures.rssAfterKiB - figures.rssBeforeKiB < 16 * 1024, qPrintable(figures.text()));
    // The phone at its own address is still served.
    QVERIFY(pairedPageServed(port, token));
}

void TestHostile::oscFloodTenThousandASecond()
{
    HostileConsole c;
    QVERIFY(c.start());
    OscServer osc(c.f.console->controls());
    QVERIFY(osc.start(QHostAddress::LocalHost, 0));
    const quint16 port = osc.port();

    // Four senders, 2 500 messages a second each, for three seconds:
    // valid levels for fader 5, invalid messages for the controls that
    // would show at the board, unknown addresses and patterns, and junk.
    // All come from one host, ten times what a host may send: the rest is
    // dropped.
    const QList<QByteArray> invalid = {
        oscPacket("/jdl/flash", "f", 0.5),
        oscPacket("/jdl/flash", "i", 2),
        oscPacket("/jdl/blackout", "i", -1),
        oscPacket("/jdl/test-lampes", "s", "1"),
        oscPacket("/jdl/lampe/1", "i", 7),
        oscPacket("/jdl/bouton/1", "ii", 1, 1),
        oscPacket("/jdl/bouton/16", "i", 1),
        oscPacket("/jdl/fader/1", "f", 1.5),
        oscPacket("/jdl/fader/1", "i", 21),
        oscPacket("/jdl/interrupteur", "f", 0.5),
        oscPacket("/jdl/general", "", 0),
    };
    const QList<QByteArray> unknown = {
        oscPacket("/jdl/rien", "i", 1),
        oscPacket("/jdl/fader/3/", "f", 0.0),
        oscPacket("/jdl//bouton/1", "i", 1),
        oscPacket("/JDL/FLASH", "i", 1),
        oscPacket("/autre/jdl/flash", "i", 1),
        oscPacket("/jdl/rien/*", "i", 1),
        oscPacket("/jdl/*e*e*e*e*e*e*e*e*e*e*e*x", "i", 1),   // too wild to be matched
        oscPacket("/jdl/{a,b}{c,d}{e,f}{g,h}{i,j}{k,l}", "i", 1),
    };
    QList<QByteArray> junk = {
        QByteArray("not osc at all"),
        oscPacket("/jdl/flash", "i", 1).left(12),
        // A bundle whose element runs past its end.
        QByteArray("#bundle\0", 8) + QByteArray(8, '\0') + QByteArray("\0\0\0\x18", 4) + oscPacket("/jdl/flash", "i", 1),
        QByteArray(60000, '/'),
        QByteArray(3, '/'),
    };
    QByteArray random(512, '\0');
    for (int i = 0; i < random.size(); ++i)
        random[i] = char((i * 7919 + 13) & 0xFF);
    junk.append(random);

    constexpr int kSenders = 4;
    constexpr int kPerSecond = 2500;
    constexpr int kSeconds = 3;
    std::atomic<int> sent[kSenders] = {};
    std::atomic<int> done{0};
    const qint64 fromNs = steadyClockNs();
    const LoadFigures figures = measureUnderLoad(c, 2000, [&] {
        std::vector<std::thread> senders;
        for (int k = 0; k < kSenders; ++k) {
            senders.emplace_back([&, k] {
                const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_port = htons(port);
                inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
                const qint64 start = steadyClockNs();
                for (int i = 0; i < kPerSecond * kSeconds; ++i) {
                    // On pace: message i at start + i / kPerSecond.
                    const qint64 due = start + qint64(i) * 1000000000LL / kPerSecond;
                    while (steadyClockNs() < due)
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                    QByteArray packet;
                    switch (k) {
                    case 0: packet = oscPacket("/jdl/fader/5", "i", i % 21); break;
                    case 1: packet = invalid.at(i % invalid.size()); break;
                    case 2: packet = unknown.at(i % unknown.size()); break;
                    default: packet = junk.at(i % junk.size()); break;
                    }
                    if (::sendto(fd, packet.constData(), std::size_t(packet.size()), 0,
                                 reinterpret_cast<sockaddr *>(&to), sizeof to) == packet.size())
                        ++sent[k];
                }
                ::close(fd);
                ++done;
            });
        }
        QVERIFY(runUntil([&] { return done.load() == kSenders; }, 20000));
        for (std::thread &t : senders)
            t.join();
        runFor(300);   // what is queued is read
    });
    const OscServer::Counts counts = osc.counts();
    qInfo("OSC flood, %d messages in %d s: %s; received %llu, acted %llu, ignored %llu, dropped %llu",
          sent[0] + sent[1] + sent[2] + sent[3], kSeconds, qPrintable(figures.text()), counts.received,
          counts.acted, counts.ignored, counts.dropped);

    for (int k = 0; k < kSenders; ++k)
        QCOMPARE(sent[k].load(), kPerSecond * kSeconds);
    // Every datagram read is accounted for; the kernel may have dropped
    // some before the console read them, never many.
    QCOMPARE(counts.acted + counts.ignored + counts.dropped + counts.refused, counts.received);
    const int readShare = kSanitized ? 7 : 9;   // in tenths
    QVERIFY(counts.received >= quint64(kSenders * kPerSecond * kSeconds * readShare / 10));
    // Only the valid ones act, no faster than a client may send.
    QVERIFY(counts.acted > 0);
    QVERIFY(counts.acted <= quint64(OscServer::kMaxMessagesPerSecond * (kSeconds + 1)));
    QVERIFY(counts.dropped >= quint64(kPerSecond * kSeconds) - counts.acted - quint64(kPerSecond / 10));
    QCOMPARE(c.movedBeyond({deskcontrol::fader(4)}), QStringList());
    QCOMPARE(c.reportsWithChannelOne(fromNs), 0);
    QVERIFY(c.f.console->desk()->isSwitchedOn());
    QVERIFY(!c.f.console->desk()->isBlackoutOn());
    QCOMPARE(osc.clients().size(), 1);   // the junk's senders are not remembered
    QVERIFY2(figures.lampsKeptTime(), qPrintable(figures.text()));
    if (kResidentMemoryIsTheConsoles)
        QVERIFY2(figures.rssAfterKiB - figures.rssBeforeKiB < 8 * 1024, qPrintable(figures.text()));
}

void TestHostile::sixteenMegabyteFrames()
{
    HostileConsole c;
    QVERIFY(c.start());
    ConsoleStatus status(*c.f.console);
    WebRemote web(c.f.console->controls(), &status);
    const QByteArray token = RemoteSettings::newToken();
    QVERIFY(web.start(QHostAddress::LocalHost, 0, token));
    const quint16 port = web.port();
    const QByteArray origin = "http://127.0.0.1:" + QByteArray::number(port);

    struct Case {
        const char *what;
        QByteArray path;
        bool waitForOpening;   // the frame after the console's answer, or with the request
        bool fragmented;
    };
    const QList<Case> cases = {
        {"a paired page's 16 MB frame", "/ws?t=" + token, true, false},
        {"16 MB right after the opening request", "/ws?t=" + token, false, false},
        {"16 MB without the token", "/ws", false, false},
        {"16 MB in frames of 4 000 bytes", "/ws?t=" + token, true, true},
    };
    QList<quint64> sent;
    const qint64 fromNs = steadyClockNs();
    const LoadFigures figures = measureUnderLoad(c, 2000, [&] {
        for (const Case &k : cases) {
            const int fd = connectFrom("127.0.0.1", port);
            QVERIFY(fd >= 0);
            std::atomic<bool> finished{false};
            quint64 bytes = 0;
            bool closed = false;
            std::thread client([&] {
                QByteArray prefix = upgradeRequest(port, k.path, origin);
                if (k.waitForOpening) {
                    sendAll(fd, prefix);
                    char buffer[8192];
                    QByteArray got;
                    while (!got.contains("\"controls\"")) {
                        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                        if (n <= 0)
                            break;
                        got.append(buffer, int(n));
                    }
                    prefix.clear();
                }
                bytes = streamSixteenMegabytes(fd, prefix, k.fragmented);
                // Cut by the console (not merely left unread): the
                // connection ends, at once or after its close frame.
                char buffer[65536];
                const qint64 end = steadyClockNs() + 3000000000LL;
                while (steadyClockNs() < end) {
                    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                        closed = true;
                        break;
                    }
                }
                finished = true;
            });
            // The console cuts the client: its sending stops.
            if (!runUntil([&] { return finished.load(); }, 30000))
                ::shutdown(fd, SHUT_RDWR);
            client.join();
            const bool cut = finished && closed;
            ::close(fd);
            sent.append(bytes);
            QVERIFY2(cut, k.what);
            QTRY_VERIFY2(web.pages().isEmpty(), k.what);
        }
        runFor(200);
    });
    QStringList taken;
    for (int i = 0; i < cases.size(); ++i)
        taken.append(QStringLiteral("%1: %2 KiB sent before the cut").arg(QLatin1String(cases.at(i).what)).arg(sent.at(i) / 1024));
    qInfo("16 MB frames: %s; %s; refused %llu, acted %llu, ignored %llu", qPrintable(figures.text()),
          qPrintable(taken.join(QStringLiteral("; "))), web.counts().refused, web.counts().acted, web.counts().ignored);

    for (int i = 0; i < cases.size(); ++i)
        QVERIFY2(sent.at(i) < kSixteenMegabytes, cases.at(i).what);
    QCOMPARE(web.counts().acted, quint64(0));
    QVERIFY(!c.f.console->show()->isAnimationButtonActive(0));
    QCOMPARE(c.movedBeyond({}), QStringList());
    QCOMPARE(c.reportsWithChannelOne(fromNs), 0);
    QVERIFY2(figures.lampsKeptTime(), qPrintable(figures.text()));
    // Nothing near 16 MB was ever held, not even for a moment.
    QVERIFY2(figures.peakAfterKiB - figures.peakBeforeKiB < 8 * 1024, qPrintable(figures.text()));
    QVERIFY2(figures.rssAfterKiB - figures.rssBeforeKiB < 8 * 1024, qPrintable(figures.text()));
    QVERIFY(pairedPageServed(port, token));
}

void TestHostile::twoHundredMegabytesWithoutTheToken()
{
    HostileConsole c;
    QVERIFY(c.start());
    ConsoleStatus status(*c.f.console);
    WebRemote web(c.f.console->controls(), &status);
    const QByteArray token = RemoteSettings::newToken();
    QVERIFY(web.start(QHostAddress::LocalHost, 0, token));
    const quint16 port = web.port();
    constexpr quint64 kTwoHundredMegabytes = 200ull * 1024 * 1024;
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    QByteArray chunk(64 * 1024, 'a');
    QByteArray chunked = QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";

    struct Case {
        const char *what;
        QByteArray head;     // sent first
        QByteArray repeat;   // then this, again and again
    };
    const QList<Case> cases = {
        {"a body", "POST /?t=x HTTP/1.1\r\n" + host + "Content-Length: 209715200\r\n\r\n", chunk},
        {"a chunked body", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n", chunked},
        {"one endless header", "GET / HTTP/1.1\r\n" + host + "X-Long: ", chunk},
        {"one endless address", "GET /?t=", chunk},
    };
    QList<quint64> sent;
    const LoadFigures figures = measureUnderLoad(c, 1000, [&] {
        for (const Case &k : cases) {
            const int fd = connectFrom("127.0.0.1", port);
            QVERIFY(fd >= 0);
            std::atomic<bool> finished{false};
            quint64 bytes = 0;
            std::thread client([&] {
                if (sendAll(fd, k.head)) {
                    while (bytes < kTwoHundredMegabytes && sendAll(fd, k.repeat))
                        bytes += quint64(k.repeat.size());
                }
                finished = true;
            });
            if (!runUntil([&] { return finished.load(); }, 60000))
                ::shutdown(fd, SHUT_RDWR);
            client.join();
            ::close(fd);
            sent.append(bytes);
        }
        runFor(200);
    });
    QStringList taken;
    for (int i = 0; i < cases.size(); ++i)
        taken.append(QStringLiteral("%1: %2 KiB sent before the cut").arg(QLatin1String(cases.at(i).what)).arg(sent.at(i) / 1024));
    qInfo("200 MB without the token: %s; %s", qPrintable(figures.text()), qPrintable(taken.join(QStringLiteral("; "))));
    // Each is cut long before its end, nothing near it is ever held.
    for (int i = 0; i < cases.size(); ++i)
        QVERIFY2(sent.at(i) < 16ull * 1024 * 1024, cases.at(i).what);
    QCOMPARE(web.counts().acted, quint64(0));
    QVERIFY2(figures.lampsKeptTime(), qPrintable(figures.text()));
    if (kResidentMemoryIsTheConsoles) {
        QVERIFY2(figures.peakAfterKiB - figures.peakBeforeKiB < 5 * 1024, qPrintable(figures.text()));
        QVERIFY2(figures.rssAfterKiB - figures.rssBeforeKiB < 5 * 1024, qPrintable(figures.text()));
    }
    QVERIFY(pairedPageServed(port, token));
}

void TestHostile::thousandIdleConnections()
{
    HostileConsole c;
    QVERIFY(c.start());
    ConsoleStatus status(*c.f.console);
    WebRemote web(c.f.console->controls(), &status);
    const QByteArray token = RemoteSettings::newToken();
    QVERIFY(web.start(QHostAddress::LocalHost, 0, token));
    const quint16 port = web.port();
    const int headTimeoutMs = web.listener().limits().headTimeoutMs;

    // A thousand connections from forty addresses (25 each), a third of
    // them halfway through a request, the rest silent; one more that was
    // answered and idles, kept alive.
    constexpr int kIdle = 1000;
    std::vector<int> fds(kIdle, -1);
    std::atomic<bool> opened{false};
    double pageMs = -1;
    bool pageServed = false;
    int stillOpenAfterTimeout = -1;
    int keptAlive = -1;
    bool keptAliveClosed = false;
    const LoadFigures figures = measureUnderLoad(c, 1000, [&] {
        std::thread opener([&] {
            for (int i = 0; i < kIdle; ++i) {
                const QByteArray source = "127.1." + QByteArray::number(i / 25) + '.' + QByteArray::number(i % 25 + 1);
                fds[std::size_t(i)] = connectFrom(source.constData(), port);
                if (fds[std::size_t(i)] >= 0 && i % 3 == 0)
                    sendAll(fds[std::size_t(i)], "GET /?t=" + token.left(10));
            }
            opened = true;
        });
        QVERIFY(runUntil([&] { return opened.load(); }, 30000));
        opener.join();
        keptAlive = connectFrom("127.0.0.2", port);
        sendAll(keptAlive, "GET /?t=" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        runFor(100);
        // The phone meanwhile, at once.
        pageServed = pairedPageServed(port, token, &pageMs);
        // A few seconds on, every one of them is closed.
        runFor(headTimeoutMs + 700);
        stillOpenAfterTimeout = 0;
        for (const int fd : fds)
            stillOpenAfterTimeout += fd >= 0 && !closedByTheConsole(fd) ? 1 : 0;
        keptAliveClosed = closedByTheConsole(keptAlive);
    });
    for (const int fd : fds) {
        if (fd >= 0)
            ::close(fd);
    }
    ::close(keptAlive);
    const WebListener::Counts counts = web.listener().counts();
    qInfo("1000 idle connections: %s; the paired page in %.1f ms; accepted %llu, over the caps %llu, evicted %llu, "
          "timed out %llu, cap %d",
          qPrintable(figures.text()), pageMs, counts.accepted, counts.overCap, counts.evicted, counts.timedOut,
          web.listener().maxConnections());
    QCOMPARE(int(std::count(fds.begin(), fds.end(), -1)), 0);
    QVERIFY(pageServed);
    QVERIFY2(pageMs < 100, qPrintable(QString::number(pageMs)));
    QCOMPARE(stillOpenAfterTimeout, 0);
    QVERIFY(keptAliveClosed);
    QVERIFY(counts.timedOut > 0);
    QVERIFY(web.listener().maxConnections() <= int(descriptorLimit()) - WebListener::kReservedDescriptors);
    QCOMPARE(web.listener().connectionCount(), 0);
    QCOMPARE(web.counts().acted, quint64(0));
    QVERIFY2(figures.lampsKeptTime(), qPrintable(figures.text()));
    if (kResidentMemoryIsTheConsoles)
        QVERIFY2(figures.rssAfterKiB - figures.rssBeforeKiB < 5 * 1024, qPrintable(figures.text()));
}

void TestHostile::noDescriptorLeft()
{
    if (kSanitized)
        QSKIP("the sanitizers' own checks need the descriptors this case takes away");
    HostileConsole c;
    QVERIFY(c.start());
    ConsoleStatus status(*c.f.console);
    WebRemote web(c.f.console->controls(), &status);
    const QByteArray token = RemoteSettings::newToken();
    QVERIFY(web.start(QHostAddress::LocalHost, 0, token));
    const quint16 port = web.port();

    // The clients' sockets first; then the process is left a few
    // descriptors only, fewer than the listener's cap: accepting runs out.
    constexpr int kClients = 300;
    std::vector<int> fds;
    for (int i = 0; i < kClients; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        timeval timeout{2, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        fds.push_back(fd);
    }
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(openDescriptors() + 24);
    QVERIFY(tight.rlim_cur < saved.rlim_cur);
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::atomic<bool> connected{false};
    double cpu = 0;
    double wall = 0;
    const LoadFigures figures = measureUnderLoad(c, 1000, [&] {
        std::thread opener([&] {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
            for (const int fd : fds)
                ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
            connected = true;
        });
        QVERIFY(runUntil([&] { return connected.load(); }, 30000));
        opener.join();
        // Out of descriptors, the console does not spin.
        const double cpuBefore = processCpuSeconds();
        const qint64 wallBefore = steadyClockNs();
        runFor(1000);
        cpu = processCpuSeconds() - cpuBefore;
        wall = (steadyClockNs() - wallBefore) / 1e9;
    });
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &saved), 0);
    int closed = 0;
    for (const int fd : fds) {
        closed += closedByTheConsole(fd) ? 1 : 0;
        ::close(fd);
    }
    qInfo("no descriptor left: %s; %.2f s of processor in %.2f s, %d of %d clients turned away, over the caps %llu",
          qPrintable(figures.text()), cpu, wall, closed, kClients, web.listener().counts().overCap);
    QVERIFY2(cpu < 0.3 * wall, qPrintable(QString::number(cpu)));
    QVERIFY(web.listener().counts().overCap > 0);
    QVERIFY(closed > 0);
    QVERIFY2(figures.lampsKeptTime(), qPrintable(figures.text()));
    // Descriptors back, the phone is served (the idle ones time out).
    QVERIFY(pairedPageServed(port, token));
}

QTEST_MAIN(TestHostile)
#include "test_hostile.moc"
