/*
 * Drives a HidLibrary through a hand-operated backend and checks what its listener hears, what its
 * handle queries answer and what reaches the backend. Device changes and reports enter as signals
 * of FakeBackend, pass through the library and come out as events in the recorder. Delivery to the
 * listener waits for the event loop, so a test raises its signals, lets the loop run with settle()
 * or a QTRY macro, and then compares. Each test function starts with a new library, a new backend
 * and an emptied recorder that is not yet connected.
 */
#include "device/hidlibrary.h"
#include "support/devicefakes.h"

#include <QtTest>

#include <array>
#include <cstring>

using namespace jdl;
using jdl::testing::bytes;
using jdl::testing::EventRecorder;
using jdl::testing::Events;

namespace {

// A backend the test drives by hand; it remembers what the library asked.
class FakeBackend : public HidBackend
{
public:
    void start() override { ++starts; }
    // Key and report are kept in call order, so a test can check which device was addressed as
    // well as the bytes.
    void write(const QString &key, const QByteArray &report) override { writes.append({key, report}); }
    // Holds the last request for each key. An absent key means the library never asked anything
    // about reading that device, which unknownHandles() relies on.
    void setReadEnabled(const QString &key, bool enabled) override { readEnabled[key] = enabled; }

    // The defaults describe the board that the tests look up by vendor and product id; other ids
    // make a device that findDevice() must not take for it. The output length of 9 is one less
    // than the ten-byte report buffer.
    void arrive(const QString &key, int vid = kBoardVendorId, int pid = kBoardProductId,
                const QByteArray &name = "Carte", const QByteArray &serial = "S1", int outputLength = 9)
    {
        HidDeviceInfo info;
        info.key = key;
        info.vendorId = vid;
        info.productId = pid;
        info.productName = name;
        info.serialNumber = serial;
        info.outputReportLength = outputLength;
        emit deviceArrived(info);
    }
    void leave(const QString &key) { emit deviceRemoved(key); }
    void input(const QString &key, const QByteArray &report) { emit inputReport(key, report); }
    void unavailable(const QString &key, const QString &reason) { emit deviceUnavailable(key, reason); }

    int starts = 0;
    QList<QPair<QString, QByteArray>> writes;
    QMap<QString, bool> readEnabled;
};

// Lets every event already posted run, and those they post in turn: the
// marker is posted last, so it runs after anything posted before it.
void settle(int rounds = 4)
{
    // What a round's events post lands behind that round's marker and waits for the next one, so
    // four rounds cover a chain of four steps.
    for (int i = 0; i < rounds; ++i) {
        bool done = false;
        QMetaObject::invokeMethod(qApp, [&done] { done = true; }, Qt::QueuedConnection);
        QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
    }
}

} // namespace

class TestHidLibrary : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void connectReportsPresentDevicesLater();
    void arrivalAndRemovalWhileConnected();
    void nothingWhileDisconnected();
    void disconnectCancelsPostedNotifications();
    void disconnectInsideAHandler();
    void handlesAreStableAndReused();
    void leavingDeviceKeepsItsHandleUntilNotified();
    void readTakesOldestAndCutsAtBufferSize();
    void readQueueKeepsTheNewest();
    void reportsQueuedOnlyWhenConnectedAndNotified();
    void writeSendsTheDeviceReportLength_data();
    void writeSendsTheDeviceReportLength();
    void writeNeedsAPresentDevice();
    void textIsCutAndBufferReused_data();
    void textIsCutAndBufferReused();
    void unknownHandles();
    void forwardsUnavailableWithProductName();

private:
    HidLibrary *lib = nullptr;
    FakeBackend *backend = nullptr;
    // A member, so that it outlives the library, which may still be connected to it when cleanup()
    // deletes the library.
    EventRecorder listener;
};

// Qt Test calls this before each test function and again for each data row, so handles start from
// 1 every time and no device carries over.
void TestHidLibrary::init()
{
    lib = new HidLibrary;
    backend = new FakeBackend;
    lib->addBackend(backend);
    lib->start();
    // A fresh recorder drops the old events and also the old onEvent handler. Such a handler
    // captures the finished test's locals by reference, so it must not reach the next test.
    listener = EventRecorder();
}

void TestHidLibrary::cleanup()
{
    // The backend was handed to the library in init(), so it is not deleted here; its pointer is
    // only cleared.
    delete lib;
    lib = nullptr;
    backend = nullptr;
}

// Devices present before the listener connects are told afterwards: one DevicePlugged each in
// handle order, then a single DeviceListChanged. The first device has foreign ids, which shows
// that notifications are not limited to the board.
void TestHidLibrary::connectReportsPresentDevicesLater()
{
    QCOMPARE(backend->starts, 1);
    backend->arrive("a", 1, 2);
    backend->arrive("b");
    settle();
    // Handles count from 1 in order of arrival. 0 stands for no device: findDevice() returns it
    // when nothing matches, and DeviceListChanged carries it.
    QCOMPARE(lib->presentHandles(), (std::vector<int>{1, 2}));

    QVERIFY(lib->connectListener(&listener));
    QVERIFY(listener.events.isEmpty());   // posted, never delivered inside connectListener
    QTRY_COMPARE(listener.events, (Events{{HidNotification::DevicePlugged, 1}, {HidNotification::DevicePlugged, 2}, {HidNotification::DeviceListChanged, 0}}));
    // QTRY_COMPARE stops at the first match, so the loop is run further to catch any event that
    // would come too late for it.
    settle();
    QCOMPARE(listener.events.size(), 3);   // the arrivals before connecting are not told twice
}

void TestHidLibrary::arrivalAndRemovalWhileConnected()
{
    lib->connectListener(&listener);
    QTRY_COMPARE(listener.events, (Events{{HidNotification::DeviceListChanged, 0}}));   // nothing present yet
    listener.events.clear();

    // The handler asks about the device, as the board watcher does.
    QList<int> vendorSeen;
    // Asking from inside the handler checks that a removed device still answers with its ids while
    // its removal is being told. Without that, the second entry of vendorSeen would be 0.
    listener.onEvent = [&](HidNotification code, int param) {
        if (code == HidNotification::DevicePlugged || code == HidNotification::DeviceRemoved)
            vendorSeen.append(lib->vendorId(param));
    };
    backend->arrive("board");
    QTRY_COMPARE(listener.events, (Events{{HidNotification::DevicePlugged, 1}, {HidNotification::DeviceListChanged, 0}}));
    backend->leave("board");
    // The recorder was not cleared after the arrival, so the list holds both pairs and proves
    // their order too.
    QTRY_COMPARE(listener.events, (Events{{HidNotification::DevicePlugged, 1}, {HidNotification::DeviceListChanged, 0}, {HidNotification::DeviceRemoved, 1}, {HidNotification::DeviceListChanged, 0}}));
    QCOMPARE(vendorSeen, (QList<int>{kBoardVendorId, kBoardVendorId}));
    QCOMPARE(lib->vendorId(1), 0);   // gone once its removal was told
    QCOMPARE(lib->findDevice(kBoardVendorId, kBoardProductId), 0);
}

// Changes made without a listener leave no backlog: connecting tells the present state, not the
// history. The board's removal has nobody to be told to, so handle 1 is free again at once and
// "other" gets it, as its vendor id 5 shows.
void TestHidLibrary::nothingWhileDisconnected()
{
    backend->arrive("board");
    backend->leave("board");
    backend->arrive("other", 5, 6);
    settle();
    QVERIFY(listener.events.isEmpty());

    lib->connectListener(&listener);
    QTRY_COMPARE(listener.events, (Events{{HidNotification::DevicePlugged, 1}, {HidNotification::DeviceListChanged, 0}}));
    QCOMPARE(lib->vendorId(1), 5);
}

void TestHidLibrary::disconnectCancelsPostedNotifications()
{
    backend->arrive("board");
    settle();
    lib->connectListener(&listener);
    // The loop has not run since connecting, so the notifications are still posted at this point
    // and must be dropped, not delivered later.
    QVERIFY(lib->disconnectListener());
    QVERIFY(lib->disconnectListener());   // twice is harmless
    backend->leave("board");
    settle();
    QVERIFY(listener.events.isEmpty());
    QVERIFY(!lib->isConnected());

    // Connecting again starts afresh.
    backend->arrive("board");
    // The arrival has to be handled before connecting, so that the board is told as a present
    // device with exactly one pair of events.
    settle();
    lib->connectListener(&listener);
    QTRY_COMPARE(listener.events, (Events{{HidNotification::DevicePlugged, 1}, {HidNotification::DeviceListChanged, 0}}));
}

// Two present devices make three notifications. The handler disconnects during the first, and the
// other two must not follow although they were due from the same connection.
void TestHidLibrary::disconnectInsideAHandler()
{
    backend->arrive("a");
    backend->arrive("b");
    settle();
    listener.onEvent = [&](HidNotification, int) { lib->disconnectListener(); };
    lib->connectListener(&listener);
    QTRY_COMPARE(listener.events.size(), 1);
    // Gives the two remaining notifications the chance to arrive wrongly before the list is
    // compared.
    settle();
    QCOMPARE(listener.events, (Events{{HidNotification::DevicePlugged, 1}}));
}

void TestHidLibrary::handlesAreStableAndReused()
{
    backend->arrive("a");
    backend->arrive("b", 1, 1);
    backend->arrive("c", 2, 2);
    settle();
    QCOMPARE(lib->presentHandles(), (std::vector<int>{1, 2, 3}));

    backend->leave("b");
    backend->arrive("d", 4, 4);   // takes the lowest free handle
    settle();
    // Vendor 4 at handle 2 shows that "d" took the place of "b", while the handles on either side
    // kept their devices.
    QCOMPARE(lib->vendorId(2), 4);
    QCOMPARE(lib->vendorId(1), kBoardVendorId);
    QCOMPARE(lib->vendorId(3), 2);

    backend->arrive("a", 9, 9);   // the same device again keeps its handle
    settle();
    // Only the set of handles is checked here: a second arrival under a known key must not add a
    // handle 4.
    QCOMPARE(lib->presentHandles(), (std::vector<int>{1, 2, 3}));
}

void TestHidLibrary::leavingDeviceKeepsItsHandleUntilNotified()
{
    backend->arrive("a");
    backend->arrive("b", 7, 7);
    settle();
    lib->connectListener(&listener);
    // Two DevicePlugged and one DeviceListChanged. Waiting for all three keeps them out of the
    // list compared below.
    QTRY_COMPARE(listener.events.size(), 3);
    listener.events.clear();

    // "b" leaves and "c" arrives before the listener hears of it: "c" must not
    // take handle 2 while the removal of 2 is still on its way.
    backend->leave("b");
    backend->arrive("c", 8, 8);
    QList<int> idsOfRemoved;
    // Set after both signals but before the loop runs again, which is early enough because nothing
    // is delivered inside leave() or arrive().
    listener.onEvent = [&](HidNotification code, int param) {
        if (code == HidNotification::DeviceRemoved)
            idsOfRemoved.append(lib->vendorId(param));
    };
    // Each change brings its own DeviceListChanged, and the pairs come in the order the changes
    // happened.
    QTRY_COMPARE(listener.events, (Events{{HidNotification::DeviceRemoved, 2}, {HidNotification::DeviceListChanged, 0}, {HidNotification::DevicePlugged, 3}, {HidNotification::DeviceListChanged, 0}}));
    QCOMPARE(idsOfRemoved, QList<int>{7});
    QCOMPARE(lib->vendorId(2), 0);
    QCOMPARE(lib->findDevice(7, 7), 0);
    QCOMPARE(lib->findDevice(8, 8), 3);
}

// Reports are read one per call, oldest first. At most ten bytes are copied, and a shorter report
// overwrites only as many bytes as it has.
void TestHidLibrary::readTakesOldestAndCutsAtBufferSize()
{
    backend->arrive("board");
    settle();
    lib->connectListener(&listener);
    QTRY_COMPARE(listener.events.size(), 2);
    QVERIFY(lib->setReadNotification(1, true));
    QCOMPARE(backend->readEnabled.value("board"), true);
    listener.events.clear();

    const QByteArray longReport = bytes({0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    backend->input("board", longReport);
    backend->input("board", bytes({0, 4, 66}));
    QTRY_COMPARE(listener.events, (Events{{HidNotification::ReportWaiting, 1}, {HidNotification::ReportWaiting, 1}}));

    // Four bytes longer than a report may fill, so the 0xAA at the end shows any write past the
    // tenth byte. The first report has twelve bytes: ten arrive and 11 and 12 are cut.
    std::array<unsigned char, 14> buffer;
    buffer.fill(0xAA);
    QVERIFY(lib->read(1, buffer.data()));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer.data()), 14),
             bytes({0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xAA, 0xAA, 0xAA, 0xAA}));
    QVERIFY(lib->read(1, buffer.data()));   // shorter: the rest stays
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer.data()), 14),
             bytes({0, 4, 66, 4, 5, 6, 7, 8, 9, 10, 0xAA, 0xAA, 0xAA, 0xAA}));
    // With the queue empty, read() must fail and leave the caller's buffer as it was.
    const auto before = buffer;
    QVERIFY(!lib->read(1, buffer.data()));
    QVERIFY(buffer == before);
}

// Six reports more than the queue holds are sent before the loop runs, so the six oldest are
// dropped. The first one read then carries 6 in byte 2, and the last carries sent - 1.
void TestHidLibrary::readQueueKeepsTheNewest()
{
    backend->arrive("board");
    settle();
    lib->connectListener(&listener);
    lib->setReadNotification(1, true);
    // The running number travels in a single byte, so sent may not exceed 256; a queue limit above
    // 250 would need another way to number the reports.
    const int sent = HidLibrary::kInputQueueLimit + 6;
    for (int i = 0; i < sent; ++i)
        backend->input("board", bytes({0, 3, i}));
    settle();
    int readNotices = 0;
    for (const auto &event : listener.events)
        readNotices += event.first == HidNotification::ReportWaiting ? 1 : 0;
    // A dropped report leaves no notification behind: there are as many ReportWaiting events as
    // reports left to read.
    QCOMPARE(readNotices, HidLibrary::kInputQueueLimit);

    std::array<unsigned char, kReportBufferSize> buffer{};
    for (int i = sent - HidLibrary::kInputQueueLimit; i < sent; ++i) {
        QVERIFY(lib->read(1, buffer.data()));
        QCOMPARE(int(buffer[2]), i);
    }
    QVERIFY(!lib->read(1, buffer.data()));
}

// A report is queued only if a listener is connected and reading was asked for. Byte 2 numbers the
// four attempts, and only the third meets both conditions.
void TestHidLibrary::reportsQueuedOnlyWhenConnectedAndNotified()
{
    backend->arrive("board");
    settle();
    std::array<unsigned char, kReportBufferSize> buffer{};

    QVERIFY(lib->setReadNotification(1, true));
    backend->input("board", bytes({0, 2, 1}));   // not connected
    settle();
    QVERIFY(!lib->read(1, buffer.data()));

    lib->connectListener(&listener);
    lib->setReadNotification(1, false);
    backend->input("board", bytes({0, 2, 2}));   // connected, not asked for
    settle();
    // A report that came while reading was off is dropped, not held back until it is switched on.
    QVERIFY(!lib->read(1, buffer.data()));

    lib->setReadNotification(1, true);
    backend->input("board", bytes({0, 2, 3}));
    settle();
    // A switch off and on leaves no stale report behind, and reading has to
    // be asked for again.
    QCOMPARE(listener.events.count({HidNotification::ReportWaiting, 1}), 1);
    lib->disconnectListener();
    QCOMPARE(backend->readEnabled.value("board"), false);
    listener.events.clear();
    lib->connectListener(&listener);
    backend->input("board", bytes({0, 2, 4}));
    settle();
    // Report 3 was never read, so this failure also shows that disconnecting emptied the queue,
    // besides report 4 having been refused.
    QVERIFY(!lib->read(1, buffer.data()));
    QCOMPARE(listener.events.count({HidNotification::ReportWaiting, 1}), 0);
}

// The ten-byte buffer is fitted to the device's own length: 9 and 3 cut its end off, 10 sends it
// whole, and 13 appends three zeros.
void TestHidLibrary::writeSendsTheDeviceReportLength_data()
{
    QTest::addColumn<int>("deviceLength");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("board, 9 bytes") << 9 << bytes({0, 1, 2, 3, 4, 5, 6, 7, 8});
    QTest::newRow("exactly the buffer") << 10 << bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    QTest::newRow("longer, zero padded") << 13 << bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0});
    QTest::newRow("short") << 3 << bytes({0, 1, 2});
}

void TestHidLibrary::writeSendsTheDeviceReportLength()
{
    QFETCH(int, deviceLength);
    QFETCH(QByteArray, expected);
    // Takes handle 1 with a length of 64, so a length or key taken from the wrong device would
    // show in the recorded write.
    backend->arrive("other", 1, 1, "x", "y", 64);
    backend->arrive("board", kBoardVendorId, kBoardProductId, "Carte", "S1", deviceLength);
    settle();
    // Exactly the console's buffer, so a read past it would be caught by
    // the address sanitizer.
    auto *buffer = new unsigned char[kReportBufferSize];
    for (int i = 0; i < kReportBufferSize; ++i)
        buffer[i] = static_cast<unsigned char>(i);
    QCOMPARE(lib->findDevice(kBoardVendorId, kBoardProductId), 2);
    QVERIFY(lib->write(2, buffer));   // not connected: still sent
    // Freed before the checks, so the recorded report must hold its own copy of the bytes.
    delete[] buffer;
    QCOMPARE(backend->writes.size(), 1);
    QCOMPARE(backend->writes.at(0).first, QStringLiteral("board"));
    QCOMPARE(backend->writes.at(0).second, expected);
}

void TestHidLibrary::writeNeedsAPresentDevice()
{
    const unsigned char buffer[kReportBufferSize] = {0, 1, 5, 5};
    QVERIFY(!lib->write(1, buffer));
    QVERIFY(!lib->write(0, buffer));
    backend->arrive("board");
    backend->leave("board");
    settle();
    QVERIFY(!lib->write(1, buffer));

    // A board that left while its notifications are still to come keeps
    // its handle and its ids, but takes no more reports.
    int idsWhenRemoved = 0;
    // Starts as true, so the check below fails if the handler never ran; idsWhenRemoved starts at
    // 0 for the same reason.
    bool writtenWhenRemoved = true;
    listener.onEvent = [&](HidNotification notification, int handle) {
        if (notification == HidNotification::DeviceRemoved) {
            idsWhenRemoved = lib->vendorId(handle);
            writtenWhenRemoved = lib->write(handle, buffer);
        }
    };
    lib->connectListener(&listener);
    backend->arrive("board");
    // Arrival and removal both happen before the loop runs, so the device is already gone when the
    // first notification is delivered.
    backend->leave("board");
    QTRY_VERIFY(listener.events.contains({HidNotification::DeviceRemoved, 1}));
    QCOMPARE(idsWhenRemoved, kBoardVendorId);
    QVERIFY(!writtenWhenRemoved);
    QVERIFY(backend->writes.isEmpty());
}

// The size passed in includes the terminating zero: 17 leaves room for 16 characters and 7 for
// six. Bytes behind the terminator must stay as they were, so each expected buffer is given at its
// full 17 bytes.
void TestHidLibrary::textIsCutAndBufferReused_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<QByteArray>("afterName");     // the 17-byte buffer after the name
    QTest::addColumn<QByteArray>("afterSerial");   // then after the serial (size 7)

    // The 18-character name loses its last two. The serial then covers five bytes with its
    // terminator, and the name's tail from index 5 on remains.
    QTest::newRow("long name cut, short serial over it")
        << QByteArray("Jeu de lumiere USB") << QByteArray("AB12")
        << QByteArray("Jeu de lumiere U\0", 17) << QByteArray("AB12\0e lumiere U\0", 17);
    QTest::newRow("serial cut to six")
        << QByteArray("Carte") << QByteArray("VB000123")
        << QByteArray("Carte\0xxxxxxxxxxx", 17) << QByteArray("VB0001\0xxxxxxxxxx", 17);
    // An empty text is still a success: only the terminator is written.
    QTest::newRow("empty texts")
        << QByteArray() << QByteArray()
        << QByteArray("\0xxxxxxxxxxxxxxxx", 17) << QByteArray("\0xxxxxxxxxxxxxxxx", 17);
}

void TestHidLibrary::textIsCutAndBufferReused()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, serial);
    QFETCH(QByteArray, afterName);
    QFETCH(QByteArray, afterSerial);
    backend->arrive("board", kBoardVendorId, kBoardProductId, name, serial);
    settle();

    // The x filling makes every byte the library did not write visible.
    QByteArray buffer(17, 'x');
    QVERIFY(lib->productName(1, buffer.data(), 17));
    QCOMPARE(buffer, afterName);
    QVERIFY(lib->serialNumber(1, buffer.data(), 7));
    QCOMPARE(buffer, afterSerial);
}

// Handle 0 and a handle never given out both answer 0 or false, leave the buffer untouched and
// cause no request to the backend.
void TestHidLibrary::unknownHandles()
{
    backend->arrive("board");
    settle();
    QCOMPARE(lib->vendorId(0), 0);
    QCOMPARE(lib->productId(2), 0);
    QByteArray buffer(4, 'x');
    QVERIFY(!lib->productName(2, buffer.data(), 4));
    QCOMPARE(buffer, QByteArray("xxxx"));
    QVERIFY(!lib->setReadNotification(0, true));
    QVERIFY(backend->readEnabled.isEmpty());
    QCOMPARE(lib->findDevice(kBoardVendorId, kBoardProductId), 1);
    // The vendor matches but the product does not; both are needed for a find.
    QCOMPARE(lib->findDevice(kBoardVendorId, 1), 0);
}

// The signal carries the product name when the key is known and the key itself when it is not. The
// name's bytes are read as Latin-1, so 0xE9 becomes é, and the reason passes through unchanged.
void TestHidLibrary::forwardsUnavailableWithProductName()
{
    QSignalSpy spy(lib, &HidLibrary::deviceUnavailable);
    backend->arrive("/dev/hidraw3", kBoardVendorId, kBoardProductId, "Carte \xe9t\xe9");
    backend->unavailable("/dev/hidraw3", "Accès refusé");
    backend->unavailable("/dev/hidraw9", "Introuvable");
    QTRY_COMPARE(spy.size(), 2);
    QCOMPARE(spy.at(0), (QList<QVariant>{QStringLiteral("Carte été"), QStringLiteral("Accès refusé")}));
    QCOMPARE(spy.at(1), (QList<QVariant>{QStringLiteral("/dev/hidraw9"), QStringLiteral("Introuvable")}));
}

// A QCoreApplication is enough here; it supplies the event loop and the qApp that settle() posts
// to.
QTEST_GUILESS_MAIN(TestHidLibrary)
#include "test_hidlibrary.moc"
