// Micro-benchmarks of the per-tick paths, with the heap allocations each
// operation makes (this binary replaces the global operator new to count
// them, on every thread).
//
// The console-side paths (a flasher tick, a player tick, refreshLevels, a
// pointer move over the fader panel, a lamp report) are measured against a HID
// library stand-in that only copies the report; the HID layer's own paths
// are measured with a backend that drops the report, with a device writer
// whose sink does nothing, and end to end into the virtual board.

#include "benchsupport.h"

#include "animation/animationplayer.h"
#include "animation/animationstate.h"
#include "device/lampoutput.h"
#include "device/usbboard.h"
#include "console/channelflasher.h"
#include "console/lampengine.h"
#include "device/devicewriter.h"
#include "console/faderbank.h"
#include "device/hidlibrary.h"
#include "console/lampbank.h"
#include "device/virtualboard.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <new>

// ---------------------------------------------------------------------------
// Counting allocator. The global operator new is replaced, and so is malloc:
// Qt's strings and byte arrays take their storage from malloc, not from
// operator new, and must be counted too. Both go to glibc's own allocator.

extern "C" void *__libc_malloc(std::size_t size);
extern "C" void *__libc_realloc(void *p, std::size_t size);
extern "C" void *__libc_calloc(std::size_t n, std::size_t size);

namespace {
std::atomic<long long> g_allocations{0};

void count() { g_allocations.fetch_add(1, std::memory_order_relaxed); }

void *countedAlloc(std::size_t size)
{
    count();
    if (void *p = __libc_malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void *countedAlignedAlloc(std::size_t size, std::align_val_t align)
{
    count();
    const auto a = static_cast<std::size_t>(align);
    const std::size_t rounded = (size + a - 1) / a * a;
    if (void *p = std::aligned_alloc(a, rounded ? rounded : a))
        return p;
    throw std::bad_alloc();
}
} // namespace

extern "C" void *malloc(std::size_t size) noexcept
{
    count();
    return __libc_malloc(size);
}
extern "C" void *realloc(void *p, std::size_t size) noexcept
{
    count();
    return __libc_realloc(p, size);
}
extern "C" void *calloc(std::size_t n, std::size_t size) noexcept
{
    count();
    return __libc_calloc(n, size);
}

void *operator new(std::size_t size) { return countedAlloc(size); }
void *operator new[](std::size_t size) { return countedAlloc(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    try { return countedAlloc(size); } catch (...) { return nullptr; }
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    try { return countedAlloc(size); } catch (...) { return nullptr; }
}
void *operator new(std::size_t size, std::align_val_t a) { return countedAlignedAlloc(size, a); }
void *operator new[](std::size_t size, std::align_val_t a) { return countedAlignedAlloc(size, a); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }

using namespace jdl;

namespace {

long long allocations() { return g_allocations.load(std::memory_order_relaxed); }

// The HID library as the console sees it, keeping only the last report.
class CopyingHid : public HidApi
{
public:
    bool connectListener(HidListener *) override { return true; }
    bool disconnectListener() override { return true; }
    int vendorId(int) override { return kBoardVendorId; }
    int productId(int) override { return kBoardProductId; }
    bool productName(int, char *, int) override { return false; }
    bool serialNumber(int, char *, int) override { return false; }
    int findDevice(int, int) override { return 1; }
    bool setReadNotification(int, bool) override { return true; }
    bool write(int, const unsigned char *buffer) override
    {
        std::memcpy(last, buffer, sizeof last);
        benchmark::DoNotOptimize(last);
        return true;
    }
    bool read(int, unsigned char *) override { return false; }

    unsigned char last[kReportBufferSize] = {};
};

// A backend with one board that drops every report.
class DroppingBackend : public HidBackend
{
public:
    void start() override
    {
        HidDeviceInfo info;
        info.key = QStringLiteral("drop");
        info.vendorId = kBoardVendorId;
        info.productId = kBoardProductId;
        emit deviceArrived(info);
    }
    void write(const QString &, const QByteArray &report) override { benchmark::DoNotOptimize(report.constData()); }
    void setReadEnabled(const QString &, bool) override {}
};

void countAllocations(benchmark::State &state, long long before)
{
    state.counters["allocs/op"] = benchmark::Counter(
        static_cast<double>(allocations() - before) / static_cast<double>(state.iterations()));
}

// The console's pieces for one lamp driver, sending to a stand-in library.
struct ConsoleSide
{
    CopyingHid hid;
    FaderBank faders;
    LampBank lamps;
    UsbBoard board{hid, 1, [] { return true; }};
    ChannelFlasher flasher{lamps};
    AnimationState animation;
    AnimationPlayer player{animation, lamps};
    LampEngine engine{lamps};   // manual: each tick runs in the caller

    ConsoleSide()
    {
        // Wired as the console wires them: the engine ticks the sources and
        // hands each pattern to the board.
        engine.setSources(&flasher, &player);
        engine.addOutput(&board);
        faders.refreshLevels();
        flasher.restartCountdowns(faders.channelLevels());
        // A short user animation, as a file would fill the table.
        const char *lines[] = {"", "1", "3", "7", "15", "31", "63", "127", "255", "END"};
        for (int i = 0; i < 10; ++i)
            animation.animationLines[static_cast<size_t>(i)] = QString::fromLatin1(lines[i]);
    }
};

void BM_FlasherTick(benchmark::State &state)
{
    ConsoleSide c;
    const long long before = allocations();
    for (auto _ : state)
        c.engine.tickNow(LampEngine::Driver::Flasher);
    countAllocations(state, before);
}
BENCHMARK(BM_FlasherTick)->Name("flasher tick (LampEngine: ChannelFlasher + UsbBoard::sendPattern)");

void BM_PlayerTick(benchmark::State &state)
{
    ConsoleSide c;
    c.animation.currentAnimation = static_cast<int>(state.range(0));
    const long long before = allocations();
    for (auto _ : state)
        c.engine.tickNow(LampEngine::Driver::Player);
    countAllocations(state, before);
}
BENCHMARK(BM_PlayerTick)->Name("player tick (LampEngine: AnimationPlayer + UsbBoard::sendPattern)")
    ->ArgName("animation")->Arg(8)->Arg(5)->Arg(0);

void BM_RefreshLevels(benchmark::State &state)
{
    ConsoleSide c;
    const long long before = allocations();
    for (auto _ : state)
        c.faders.refreshLevels();
    countAllocations(state, before);
}
BENCHMARK(BM_RefreshLevels)->Name("FaderBank::refreshLevels");

void BM_MouseMove(benchmark::State &state)
{
    ConsoleSide c;
    c.faders.selectFaderGroup(3);   // every channel knob follows the pointer
    double y = 1500;
    const long long before = allocations();
    for (auto _ : state) {
        c.faders.dragPointer(1600, y);
        y = y == 1500 ? 2500 : 1500;
    }
    countAllocations(state, before);
}
BENCHMARK(BM_MouseMove)->Name("FaderBank::dragPointer (eight knobs move)");

void BM_SendPattern(benchmark::State &state)
{
    ConsoleSide c;
    double value = 0;
    const long long before = allocations();
    for (auto _ : state) {
        c.board.sendPattern(lampPatternFromValue(value));
        value = value >= 255 ? 0 : value + 1.5;
    }
    countAllocations(state, before);
}
BENCHMARK(BM_SendPattern)->Name("lampPatternFromValue + UsbBoard::sendPattern");

void BM_LibraryWrite(benchmark::State &state)
{
    HidLibrary hid;
    hid.addBackend(new DroppingBackend());
    hid.start();
    QCoreApplication::processEvents();   // the board's arrival is queued
    if (hid.findDevice(kBoardVendorId, kBoardProductId) == 0) {
        state.SkipWithError("the board was not reported");
        return;
    }
    const unsigned char report[kReportBufferSize] = {0, 1, 85, 85};
    const long long before = allocations();
    for (auto _ : state)
        hid.write(1, report);
    countAllocations(state, before);
}
BENCHMARK(BM_LibraryWrite)->Name("HID library write (backend drops)");

void BM_WriterPost(benchmark::State &state)
{
    DeviceWriter writer([](const QByteArray &r) { benchmark::DoNotOptimize(r.constData()); return true; });
    QByteArray report(9, '\0');
    report[1] = 1;
    const long long before = allocations();
    for (auto _ : state) {
        writer.post(report);
        // Let the writer take it, as a 10 ms tick would.
        while (writer.pendingCount() > 0) {}
    }
    countAllocations(state, before);
}
BENCHMARK(BM_WriterPost)->Name("device writer post, one at a time")->UseRealTime();

void BM_SendPatternToBoard(benchmark::State &state)
{
    HidLibrary hid;
    auto *board = new VirtualBoard();
    hid.addBackend(board);
    board->plug();
    hid.start();
    QCoreApplication::processEvents();
    if (hid.findDevice(kBoardVendorId, kBoardProductId) == 0) {
        state.SkipWithError("the virtual board was not reported");
        return;
    }
    UsbBoard usbBoard(hid, 1, [] { return true; });
    int value = 0;
    const long long before = allocations();
    for (auto _ : state) {
        const quint64 target = board->reportsReceived() + 1;
        usbBoard.sendPattern(static_cast<quint8>(value));
        value = (value + 1) & 0xFF;
        while (board->reportsReceived() < target) {}
    }
    countAllocations(state, before);
    state.SetLabel("one report at a time, into the board's log");
}
BENCHMARK(BM_SendPatternToBoard)->Name("UsbBoard::sendPattern to the virtual board")->UseRealTime()->Iterations(20000);

// Keeps the results for the table.
class Collector : public benchmark::ConsoleReporter
{
public:
    Collector() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            Result r;
            r.ns = run.GetAdjustedRealTime();
            const auto it = run.counters.find("allocs/op");
            r.allocs = it == run.counters.end() ? -1 : it->second.value;
            // "name/real_time" and "name/iterations:N" read as "name".
            std::string name = run.benchmark_name();
            for (const char *suffix : {"/iterations:", "/real_time"}) {
                const auto at = name.find(suffix);
                if (at != std::string::npos)
                    name.erase(at);
            }
            results[name] = r;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    struct Result
    {
        double ns = 0;
        double allocs = 0;
    };
    std::map<std::string, Result> results;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    std::cout.flush();
    for (const auto &[name, r] : collector.results) {
        const bool consoleSide = name.find("HID library") == std::string::npos
            && name.find("device writer") == std::string::npos
            && name.find("virtual board") == std::string::npos;
        const QString value = QString::number(r.ns, 'f', r.ns < 100 ? 1 : 0) + QStringLiteral(" ns, ")
            + QString::number(r.allocs, 'f', 2) + QStringLiteral(" allocs/op");
        if (consoleSide)
            bench::printRow(QStringLiteral("micro: ") + QString::fromStdString(name), value,
                            QStringLiteral("0 allocs/op"), bench::verdict(r.allocs < 0.005));
        else
            bench::printRow(QStringLiteral("micro: ") + QString::fromStdString(name), value, QString(),
                            bench::Verdict::Info);
    }
    benchmark::Shutdown();
    return 0;
}
