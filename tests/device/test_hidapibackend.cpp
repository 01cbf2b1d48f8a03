/*
 * Runs HidapiBackend, and in the last test HidLibrary on top of it, against HID devices that exist
 * only in memory. The backend polls the fake's device list, opens paths and reads and writes
 * through it on its own threads, while the test changes the same devices and a recorder collects
 * what the backend signals. One mutex and one condition variable in the fake join both sides, so a
 * removal, an error or a new report wakes a blocked read at once. The backend takes ownership of
 * the fake and the test keeps a plain pointer, usable while the backend lives. Results arrive
 * asynchronously, so the tests poll for them.
 */
#include "device/hidapibackend.h"
#include "device/hidlibrary.h"
#include "support/devicefakes.h"

#include <QtTest>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

using namespace jdl;
using jdl::testing::BackendRecorder;
using jdl::testing::bytes;

namespace {

// Vendor-defined board descriptor: 8-byte input and output reports, no
// report numbers.
const QByteArray kBoardDescriptor = bytes({0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x19, 0x01, 0x29, 0x40,
                                           0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x08, 0x81, 0x02,
                                           0x19, 0x01, 0x29, 0x40, 0x91, 0x02, 0xC0});
// Two numbered output reports, of 4 and 16 bytes, and a 2-byte input.
const QByteArray kNumberedDescriptor = bytes({0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08,
                                              0x85, 0x01, 0x95, 0x04, 0x91, 0x02,
                                              0x85, 0x02, 0x95, 0x10, 0x91, 0x02,
                                              0x85, 0x03, 0x95, 0x02, 0x81, 0x02, 0xC0});

// The system's devices, as the test sets them up.
class FakeHidapi : public HidapiCalls
{
public:
    // An openError of 0 lets the device open; another value is the errno that open() hands back.
    // The two flags make calls return -1, and input holds reports as the device delivers them,
    // oldest first.
    struct Device {
        HidapiDeviceEntry entry;
        QByteArray descriptor;
        int openError = 0;
        bool failWrites = false;
        bool failReads = false;
        std::deque<QByteArray> input;
    };

    // Adding a path that is already there replaces its entry and descriptor but keeps its error
    // settings and queued input. Nobody is woken, as the backend finds arrivals by polling.
    void add(const std::string &path, unsigned short vid, unsigned short pid, const QByteArray &descriptor = {},
             const std::wstring &name = L"Carte", const std::wstring &serial = L"S1")
    {
        std::lock_guard<std::mutex> lock(mutex);
        Device &device = devices[path];
        device.entry = {path, vid, pid, name, serial};
        device.descriptor = descriptor;
    }
    void remove(const std::string &path)
    {
        std::lock_guard<std::mutex> lock(mutex);
        devices.erase(path);
        // Wakes a reader waiting on this path, which then finds the device gone and returns -1.
        // Handles stay in open_ until they are closed.
        changed.notify_all();
    }
    // Changes a device under the lock, then wakes waiting readers. f must not call other methods
    // of the fake, as the mutex is not recursive, and an unknown path throws.
    template <typename F>
    void with(const std::string &path, F f)
    {
        std::lock_guard<std::mutex> lock(mutex);
        f(devices.at(path));
        changed.notify_all();
    }
    // Lists successful writes only, in order, and still answers after the device has been removed.
    QList<QByteArray> writesTo(const std::string &path)
    {
        std::lock_guard<std::mutex> lock(mutex);
        QList<QByteArray> out;
        for (const auto &w : writes) {
            if (w.first == path)
                out.append(w.second);
        }
        return out;
    }
    // Counts handles not yet closed, so opening the same device twice shows as 2.
    int openHandles(const std::string &path)
    {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const auto &o : open_) {
            if (o.second == path)
                ++n;
        }
        return n;
    }
    int closeCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return closes;
    }

    bool init() override { return true; }
    void exit() override {}
    std::vector<HidapiDeviceEntry> enumerate() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<HidapiDeviceEntry> list;
        for (const auto &d : devices)
            list.push_back(d.second.entry);
        return list;
    }
    QByteArray reportDescriptor(const std::string &path) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = devices.find(path);
        return it == devices.end() ? QByteArray() : it->second.descriptor;
    }
    void *open(const std::string &path, int &errorNumber) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = devices.find(path);
        // A device may vanish between being listed and being opened; that reads as ENOENT, like a
        // missing node.
        if (it == devices.end() || it->second.openError) {
            errorNumber = it == devices.end() ? ENOENT : it->second.openError;
            return nullptr;
        }
        // The handle is a counter value, not an address. It starts at 1, so it cannot be taken for
        // the null that means failure, and a reopened device gets a new one.
        const quintptr id = ++lastId;
        open_[id] = path;
        return reinterpret_cast<void *>(id);
    }
    // Writes then stall, as with a board that stopped taking reports, until
    // released.
    void stallWrites(bool stall)
    {
        std::lock_guard<std::mutex> lock(mutex);
        stalled = stall;
        changed.notify_all();
    }
    int writesStalled()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return stalledNow;
    }
    int write(void *device, const unsigned char *data, size_t length) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Counted on every write, but the lock is given up only while stalled, so writesStalled()
        // sees no write that passes straight through.
        ++stalledNow;
        changed.wait(lock, [this] { return !stalled; });
        --stalledNow;
        // Looked up after the stall, so a device removed meanwhile fails the write. A handle
        // closed meanwhile would throw here, which makes closing under a write visible.
        const std::string path = open_.at(reinterpret_cast<quintptr>(device));
        const auto it = devices.find(path);
        if (it == devices.end() || it->second.failWrites)
            return -1;
        // The whole buffer is kept, including the leading report number byte, so tests compare it
        // with exactly what was passed in.
        writes.push_back({path, QByteArray(reinterpret_cast<const char *>(data), int(length))});
        return int(length);
    }
    int readTimeout(void *device, unsigned char *data, size_t length, int milliseconds) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        const std::string path = open_.at(reinterpret_cast<quintptr>(device));
        // Removal and failure count as ready too; otherwise the reader would notice them only when
        // its timeout ran out.
        const auto ready = [&] {
            const auto it = devices.find(path);
            return it == devices.end() || it->second.failReads || !it->second.input.empty();
        };
        changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
        // Searched again because the map may have changed during the wait. Errors are tested
        // before an empty queue, so -1 wins over the 0 that means a timeout.
        const auto it = devices.find(path);
        if (it == devices.end() || it->second.failReads)
            return -1;
        if (it->second.input.empty())
            return 0;
        const QByteArray report = it->second.input.front();
        it->second.input.pop_front();
        // A report longer than the buffer is cut and its rest is lost, since the whole report has
        // already left the queue.
        const int n = std::min<int>(report.size(), int(length));
        std::memcpy(data, report.constData(), size_t(n));
        return n;
    }
    // Forgets the handle, so using it later throws. The count covers all devices together.
    void close(void *device) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        open_.erase(reinterpret_cast<quintptr>(device));
        ++closes;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, Device> devices;
    // Maps a handle to a path rather than to a Device, so a handle may outlive its device without
    // pointing at an erased entry.
    std::map<quintptr, std::string> open_;
    std::vector<std::pair<std::string, QByteArray>> writes;
    quintptr lastId = 0;
    int closes = 0;
    bool stalled = false;
    int stalledNow = 0;
};

// Short, so that arrivals and removals show up well within the time QTRY_COMPARE keeps trying.
constexpr int kFastPollMs = 20;

} // namespace

class TestHidapiBackend : public QObject
{
    Q_OBJECT
private slots:
    void describesReports_data();
    void describesReports();
    void reportsArrivalsAndRemovals();
    void opensOnFirstWrite();
    void openFailureMakesDeviceUnavailable();
    void inputGetsItsReportNumber_data();
    void inputGetsItsReportNumber();
    void endsWithinBoundDespiteAStalledWrite();
    void failureClosesAndReportsRemoval_data();
    void failureClosesAndReportsRemoval();
    void libraryCutsLongInput();
};

// The expected length is the longest output report plus one byte for the report number, also where
// reports are not numbered: 8 + 1 = 9, and 16 + 1 = 17 for the numbered descriptor. Where no
// output report can be read, 9 is the answer too.
void TestHidapiBackend::describesReports_data()
{
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<bool>("numbered");
    QTest::addColumn<int>("outputLength");
    QTest::addColumn<int>("usagePage");
    QTest::newRow("none") << QByteArray() << false << 9 << 0;
    QTest::newRow("board") << kBoardDescriptor << false << 9 << 0xFF00;
    QTest::newRow("numbered, longest wins") << kNumberedDescriptor << true << 17 << 0xFF00;
    // The three bytes belong to an input report and must not become an output length of 4.
    QTest::newRow("input only") << bytes({0x75, 0x08, 0x95, 0x03, 0x81, 0x02}) << false << 9 << 0;
    // The output item follows the pop, so the count of 2 set before the push applies, not the 0x20
    // set in between: 2 + 1 = 3.
    QTest::newRow("push and pop") << bytes({0x75, 0x08, 0x95, 0x02, 0xA4, 0x95, 0x20, 0xB4, 0x91, 0x02})
                                  << false << 3 << 0;
    // 27 of the 29 bytes, which leaves the output item without its data byte. The usage page read
    // earlier is still reported.
    QTest::newRow("cut short") << kBoardDescriptor.left(27) << false << 9 << 0xFF00;
    // The last item announces four data bytes and only one follows; reading must stop there
    // instead of running on.
    QTest::newRow("item running past the end") << bytes({0x75, 0x08, 0x97, 0x10}) << false << 9 << 0;
    // The first collection's page; a later one does not count.
    QTest::newRow("keyboard, then vendor") << bytes({0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0xC0,
                                                     0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0xC0})
                                           << false << 9 << 0x0001;
    // A 4-byte usage carries its own page.
    QTest::newRow("extended usage") << bytes({0x05, 0x01, 0x0B, 0x01, 0x00, 0xA0, 0xFF, 0xA1, 0x01, 0xC0})
                                    << false << 9 << 0xFFA0;
}

void TestHidapiBackend::describesReports()
{
    QFETCH(QByteArray, descriptor);
    QFETCH(bool, numbered);
    QFETCH(int, outputLength);
    QFETCH(int, usagePage);
    const ReportLayout layout = describeReports(descriptor);
    QCOMPARE(layout.numbered, numbered);
    QCOMPARE(layout.outputReportLength, outputLength);
    QCOMPARE(layout.usagePage, usagePage);
}

void TestHidapiBackend::reportsArrivalsAndRemovals()
{
    auto *fake = new FakeHidapi;
    fake->add("/dev/hidraw0", 0x0925, 0x1234, kNumberedDescriptor, L"Lumière €✓", L"AB");
    HidapiBackend backend(std::unique_ptr<HidapiCalls>(fake), kFastPollMs);
    // Connected before start(), so the first arrival cannot be missed.
    BackendRecorder rec(&backend);
    backend.start();

    QTRY_COMPARE(rec.arrived.size(), 1);
    const HidDeviceInfo info = rec.arrived.at(0);
    QCOMPARE(info.key, QStringLiteral("/dev/hidraw0"));
    QCOMPARE(info.vendorId, 0x0925);
    QCOMPARE(info.productId, 0x1234);
    // The name comes out in Windows-1252: è is 0xE8, € is 0x80, and the check mark, which has no
    // place in it, becomes a question mark.
    QCOMPARE(info.productName, QByteArray("Lumi\xe8re \x80?"));
    QCOMPARE(info.serialNumber, QByteArray("AB"));
    QCOMPARE(info.outputReportLength, 17);

    fake->add("/dev/hidraw1", 1, 2);
    QTRY_COMPARE(rec.arrived.size(), 2);
    QCOMPARE(rec.arrived.at(1).key, QStringLiteral("/dev/hidraw1"));
    // Added without a descriptor, so the length falls back to 9.
    QCOMPARE(rec.arrived.at(1).outputReportLength, 9);

    fake->remove("/dev/hidraw0");
    QTRY_COMPARE(rec.removed, QStringList{QStringLiteral("/dev/hidraw0")});

    // Another device on a node between two polls: the old one left.
    fake->remove("/dev/hidraw1");
    fake->add("/dev/hidraw1", 3, 4);
    QTRY_COMPARE(rec.arrived.size(), 3);
    // Not polled, so the removal must be signalled before the new arrival. The totals are the same
    // if a poll happens to fall between the remove and the add.
    QCOMPARE(rec.removed.size(), 2);
    QCOMPARE(rec.arrived.at(2).vendorId, 3);
}

void TestHidapiBackend::opensOnFirstWrite()
{
    auto *fake = new FakeHidapi;
    fake->add("/dev/hidraw0", 0x0925, 0x1234, kBoardDescriptor);
    HidapiBackend backend(std::unique_ptr<HidapiCalls>(fake), kFastPollMs);
    BackendRecorder rec(&backend);
    backend.start();
    QTRY_COMPARE(rec.arrived.size(), 1);
    // Being listed does not open a device; until something is written or reading is enabled, no
    // handle is taken.
    QCOMPARE(fake->openHandles("/dev/hidraw0"), 0);

    const QByteArray lamps = bytes({0, 1, 5, 5, 0, 0, 0, 0, 0});
    const QByteArray version = bytes({0, 2, 0, 5, 0, 0, 0, 0, 0});
    // The two reports differ in their second byte, so the writer keeps both and sends them in this
    // order even if they queue up.
    backend.write("/dev/hidraw0", lamps);
    backend.write("/dev/hidraw0", version);
    QTRY_COMPARE(fake->writesTo("/dev/hidraw0"), (QList<QByteArray>{lamps, version}));
    // The second write went through the handle opened for the first.
    QCOMPARE(fake->openHandles("/dev/hidraw0"), 1);
    backend.write("/dev/unknown", lamps);   // nothing to do
    QVERIFY(rec.unavailable.isEmpty());
}

void TestHidapiBackend::openFailureMakesDeviceUnavailable()
{
    auto *fake = new FakeHidapi;
    fake->add("/dev/hidraw4", 0x0925, 0x1234);
    // Set before the backend starts, so the first attempt to open already meets the error.
    fake->with("/dev/hidraw4", [](FakeHidapi::Device &d) { d.openError = EACCES; });
    HidapiBackend backend(std::unique_ptr<HidapiCalls>(fake), kFastPollMs);
    BackendRecorder rec(&backend);
    backend.start();
    QTRY_COMPARE(rec.arrived.size(), 1);

    backend.write("/dev/hidraw4", bytes({0, 1, 1, 1, 0, 0, 0, 0, 0}));
    QTRY_COMPARE(rec.unavailable.size(), 1);
    QCOMPARE(rec.unavailable.at(0).first, QStringLiteral("/dev/hidraw4"));
    QCOMPARE(rec.unavailable.at(0).second, QStringLiteral("Accès refusé à la carte (droits sur /dev/hidraw4)"));
    // Lamp writes keep coming; they are not retried at once nor reported again.
    for (int i = 0; i < 20; ++i)
        backend.write("/dev/hidraw4", bytes({0, 1, i, i, 0, 0, 0, 0, 0}));
    // Reading needs an open device as well, so this is another path to the same failure; it must
    // not lead to a second message.
    backend.setReadEnabled("/dev/hidraw4", true);
    fake->add("/dev/hidraw5", 1, 1);
    QTRY_COMPARE(rec.arrived.size(), 2);   // the control thread has gone past them
    QCOMPARE(rec.unavailable.size(), 1);
    QVERIFY(fake->writesTo("/dev/hidraw4").isEmpty());
    // Unavailable is not removed: the device is still listed, so no removal may be signalled.
    QVERIFY(rec.removed.isEmpty());
}

void TestHidapiBackend::inputGetsItsReportNumber_data()
{
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<QByteArray>("fromDevice");
    QTest::addColumn<QByteArray>("reported");
    // Eight bytes come in and nine go out: a 0 is put in front to stand for the missing report
    // number.
    QTest::newRow("unnumbered") << kBoardDescriptor << bytes({2, 7, 0, 0, 0, 0, 0, 0})
                                << bytes({0, 2, 7, 0, 0, 0, 0, 0, 0});
    // The device already sends its number, 3, as the first byte, so the report passes unchanged.
    QTest::newRow("numbered") << kNumberedDescriptor << bytes({3, 9, 8}) << bytes({3, 9, 8});
}

void TestHidapiBackend::inputGetsItsReportNumber()
{
    QFETCH(QByteArray, descriptor);
    QFETCH(QByteArray, fromDevice);
    QFETCH(QByteArray, reported);
    auto *fake = new FakeHidapi;
    fake->add("/dev/hidraw0", 0x0925, 0x1234, descriptor);
    HidapiBackend backend(std::unique_ptr<HidapiCalls>(fake), kFastPollMs);
    BackendRecorder rec(&backend);
    backend.start();
    QTRY_COMPARE(rec.arrived.size(), 1);

    backend.setReadEnabled("/dev/hidraw0", true);
    // Reading was enabled and nothing written, so this handle was opened for the reader alone.
    QTRY_COMPARE(fake->openHandles("/dev/hidraw0"), 1);
    fake->with("/dev/hidraw0", [&](FakeHidapi::Device &d) { d.input.push_back(fromDevice); });
    QTRY_COMPARE(rec.inputs.size(), 1);
    QCOMPARE(rec.inputs.at(0).first, QStringLiteral("/dev/hidraw0"));
    QCOMPARE(rec.inputs.at(0).second, reported);

    // Reading switched off: the reader stops taking reports.
    backend.setReadEnabled("/dev/hidraw0", false);
    fake->add("/dev/hidraw1", 1, 1);
    QTRY_COMPARE(rec.arrived.size(), 2);   // the control thread has handled the switch
    fake->with("/dev/hidraw0", [&](FakeHidapi::Device &d) { d.input.push_back(fromDevice); });
    // One more arrival takes a further poll, which gives a reader still running time to deliver
    // the report; only then does a count of 1 mean something.
    fake->add("/dev/hidraw2", 1, 1);
    QTRY_COMPARE(rec.arrived.size(), 3);
    QCOMPARE(rec.inputs.size(), 1);
}

// A write stuck in hidapi holds the backend's end (and with it the
// program's exit) no longer than the writer's stop bound; the stuck device
// is left open under the write, never closed from under it.
void TestHidapiBackend::endsWithinBoundDespiteAStalledWrite()
{
    auto *fake = new FakeHidapi;   // left to this test once the backend lets it go
    fake->add("/dev/hidraw0", 0x0925, 0x1234, kBoardDescriptor);
    QElapsedTimer clock;
    {
        // The inner block makes the backend's destructor run at a known point, with the clock
        // started just before it.
        HidapiBackend backend(std::unique_ptr<HidapiCalls>(fake), kFastPollMs);
        BackendRecorder rec(&backend);
        backend.start();
        QTRY_COMPARE(rec.arrived.size(), 1);
        fake->stallWrites(true);
        backend.write("/dev/hidraw0", bytes({0, 1, 0, 0, 0, 0, 0, 0, 0}));
        // Makes sure the write is inside the fake before flushing; a write still queued would not
        // test a stuck call.
        QTRY_COMPARE(fake->writesStalled(), 1);
        QVERIFY(!backend.flushWrites(100));   // the flush gives up in time
        clock.start();
    }
    const qint64 ended = clock.elapsed();
    // The clock leaves out the flush above; 500 ms are allowed on top of the stop bound for the
    // rest of the shutdown.
    QVERIFY2(ended < HidapiBackend::kWriterStopMs + 500, qPrintable(QString::number(ended)));
    // These calls come after the backend's end and work only because a backend with a stuck write
    // does not delete the fake.
    QCOMPARE(fake->closeCount(), 0);
    QCOMPARE(fake->openHandles("/dev/hidraw0"), 1);

    // The write comes back later and its thread ends on its own.
    fake->stallWrites(false);
    QTRY_COMPARE(fake->writesStalled(), 0);
    QTRY_COMPARE(fake->writesTo("/dev/hidraw0").size(), 1);
    QTest::qWait(50);   // its thread leaves the fake before the fake goes
    // Deleted by the test in this case only; in the other tests the fake goes with its owner.
    delete fake;
}

void TestHidapiBackend::failureClosesAndReportsRemoval_data()
{
    QTest::addColumn<bool>("onWrite");
    QTest::newRow("write error") << true;
    QTest::newRow("read error") << false;
}

void TestHidapiBackend::failureClosesAndReportsRemoval()
{
    QFETCH(bool, onWrite);
    auto *fake = new FakeHidapi;
    fake->add("/dev/hidraw0", 0x0925, 0x1234, kBoardDescriptor);
    HidapiBackend backend(std::unique_ptr<HidapiCalls>(fake), kFastPollMs);
    BackendRecorder rec(&backend);
    backend.start();
    QTRY_COMPARE(rec.arrived.size(), 1);
    // On in both rows, so a reader and a writer share the handle whichever of them meets the
    // error.
    backend.setReadEnabled("/dev/hidraw0", true);
    backend.write("/dev/hidraw0", bytes({0, 1, 1, 1, 0, 0, 0, 0, 0}));
    QTRY_COMPARE(fake->writesTo("/dev/hidraw0").size(), 1);

    // Exactly one flag is set. with() then wakes the reader, so a read error shows without further
    // action, while a write error needs the write below.
    fake->with("/dev/hidraw0", [&](FakeHidapi::Device &d) {
        d.failWrites = onWrite;
        d.failReads = !onWrite;
    });
    if (onWrite)
        backend.write("/dev/hidraw0", bytes({0, 1, 2, 2, 0, 0, 0, 0, 0}));
    QTRY_COMPARE(rec.removed, QStringList{QStringLiteral("/dev/hidraw0")});
    // Closed once although two sides used the handle, and closed before the removal was signalled,
    // as the count is not polled.
    QCOMPARE(fake->closeCount(), 1);

    // Still enumerated: it comes back, and works again once it does.
    fake->with("/dev/hidraw0", [](FakeHidapi::Device &d) { d.failWrites = d.failReads = false; });
    QTRY_COMPARE(rec.arrived.size(), 2);
    backend.write("/dev/hidraw0", bytes({0, 1, 3, 3, 0, 0, 0, 0, 0}));
    // The failed write was not recorded, so the second entry is the one sent after the return.
    QTRY_COMPARE(fake->writesTo("/dev/hidraw0").size(), 2);
    QCOMPARE(fake->writesTo("/dev/hidraw0").last(), bytes({0, 1, 3, 3, 0, 0, 0, 0, 0}));
    // The old handle is gone and a single new one has replaced it.
    QCOMPARE(fake->openHandles("/dev/hidraw0"), 1);
}

void TestHidapiBackend::libraryCutsLongInput()
{
    auto *fake = new FakeHidapi;
    // 20 data bytes per input report, no report number.
    fake->add("/dev/hidraw0", 0x0925, 0x1234, bytes({0x75, 0x08, 0x95, 0x14, 0x81, 0x02, 0x91, 0x02}));
    auto *backend = new HidapiBackend(std::unique_ptr<HidapiCalls>(fake), kFastPollMs);
    HidLibrary lib;
    lib.addBackend(backend);
    lib.start();
    jdl::testing::EventRecorder listener;
    listener.readBoardOnListChange(lib);
    lib.connectListener(&listener);
    // The device's number in the library is 1, which the event and read() below use.
    QTRY_COMPARE(lib.findDevice(kBoardVendorId, kBoardProductId), 1);
    // Nothing has been written yet, so an open handle means that reading is on and the report
    // pushed below will be taken.
    QTRY_COMPARE(fake->openHandles("/dev/hidraw0"), 1);

    QByteArray report;
    for (int i = 1; i <= 20; ++i)
        report.append(char(i));
    fake->with("/dev/hidraw0", [&](FakeHidapi::Device &d) { d.input.push_back(report); });
    QTRY_VERIFY(listener.events.contains({HidNotification::ReportWaiting, 1}));
    unsigned char buffer[12];
    // A filler that does not occur in the report, to show which bytes read() leaves alone.
    std::memset(buffer, 0xEE, sizeof buffer);
    QVERIFY(lib.read(1, buffer));
    // Ten bytes are filled: the 0 put in front and data bytes 1 to 9. Bytes 10 to 20 of the report
    // are dropped and the last two of the buffer stay untouched.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer), 12), bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE}));

    const unsigned char out[kReportBufferSize] = {0, 1, 7, 7, 0, 0, 0, 0, 0, 0};
    QVERIFY(lib.write(lib.findDevice(kBoardVendorId, kBoardProductId), out));
    // The other way round, a short buffer is padded: 20 data bytes plus the number byte make 21,
    // with zeros after the bytes given.
    QByteArray expected(21, '\0');   // the device's length from its descriptor
    expected.replace(0, 4, bytes({0, 1, 7, 7}));
    QTRY_COMPARE(fake->writesTo("/dev/hidraw0"), QList<QByteArray>{expected});
}

QTEST_GUILESS_MAIN(TestHidapiBackend)
#include "test_hidapibackend.moc"
