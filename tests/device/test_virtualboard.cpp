#include "device/hidlibrary.h"
#include "support/devicefakes.h"
#include "device/virtualboard.h"

#include <QtTest>

#include <array>
#include <mutex>
#include <thread>

#ifdef Q_OS_LINUX
#include <pthread.h>
#include <sched.h>
#endif

using namespace jdl;
using jdl::testing::BackendRecorder;
using jdl::testing::bytes;

namespace {

QByteArray request(int command, int argument = 0)
{
    QByteArray report(VirtualBoard::kReportLength, '\0');
    report[1] = char(command);
    report[2] = char(argument);
    report[3] = char(argument);
    return report;
}

} // namespace

class TestVirtualBoard : public QObject
{
    Q_OBJECT
private slots:
    void repliesToRequests_data();
    void repliesToRequests();
    void noReplyUnlessReadEnabled();
    void logsEveryReportInOrder();
    void stalledBoardGetsTheNewestPattern();
    void onlyAStalledBoardIsWrittenByTheWriterThread();
    void unplugEndsAStallAtOnce();
    void identityAndLimits();
    void throughTheLibrary();
    void writerPriorityFromTheLibrary();
};

void TestVirtualBoard::repliesToRequests_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("temperature");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("data");
    QTest::newRow("version") << 7 << 235 << 2 << 7;
    QTest::newRow("low byte") << 1 << 235 << 3 << 235;
    QTest::newRow("high byte") << 1 << 235 << 4 << 0;
    QTest::newRow("hot, low") << 1 << 1500 << 3 << 0xDC;
    QTest::newRow("hot, high") << 1 << 1500 << 4 << 0x05;
    QTest::newRow("below zero, low") << 1 << -200 << 3 << 0x38;
    QTest::newRow("below zero, high") << 1 << -200 << 4 << 0xFF;
    QTest::newRow("beyond the range is kept in it") << 1 << 4000 << 4 << 0x05;
}

void TestVirtualBoard::repliesToRequests()
{
    QFETCH(int, version);
    QFETCH(int, temperature);
    QFETCH(int, command);
    QFETCH(int, data);
    VirtualBoard board;
    BackendRecorder rec(&board);
    board.setFirmwareVersion(version);
    board.setTemperature(temperature);
    board.plug();
    board.start();
    board.setReadEnabled(VirtualBoard::key(), true);
    board.write(VirtualBoard::key(), request(command));
    QTRY_COMPARE(rec.inputs.size(), 1);
    QCOMPARE(rec.inputs.at(0).first, VirtualBoard::key());
    QCOMPARE(rec.inputs.at(0).second, bytes({0, command, data, 0, 0, 0, 0, 0, 0}));
}

void TestVirtualBoard::noReplyUnlessReadEnabled()
{
    VirtualBoard board;
    BackendRecorder rec(&board);
    QSignalSpy outputs(&board, &VirtualBoard::outputReceived);
    board.start();
    board.plug();
    board.write(VirtualBoard::key(), request(2));
    QTRY_COMPARE(board.reportsReceived(), quint64(1));
    board.setReadEnabled(VirtualBoard::key(), true);
    board.write(VirtualBoard::key(), request(1, 0x5A));   // lamps: never a reply
    board.write(VirtualBoard::key(), request(3));
    QTRY_COMPARE(board.reportsReceived(), quint64(3));
    QTRY_COMPARE(rec.inputs.size(), 1);
    QCOMPARE(rec.inputs.at(0).second.at(1), char(3));
    QCOMPARE(board.lastOutput(), quint8(0x5A));
    QCOMPARE(outputs.size(), 1);
    QCOMPARE(outputs.at(0).at(0).value<quint8>(), quint8(0x5A));
}

void TestVirtualBoard::logsEveryReportInOrder()
{
    VirtualBoard board;
    board.plug();
    const int count = 50;
    for (int i = 0; i < count; ++i) {
        // A report number of its own for each, so that nothing is merged.
        QByteArray report = request(1, i);
        report[0] = char(i);
        board.write(VirtualBoard::key(), report);
    }
    QTRY_COMPARE(board.reportsReceived(), quint64(count));
    const auto log = board.takeLog();
    QCOMPARE(int(log.size()), count);
    for (int i = 0; i < count; ++i) {
        QCOMPARE(log[i].report.at(0), char(i));
        if (i > 0)
            QVERIFY(log[i].timeNs >= log[i - 1].timeNs);
    }
    QVERIFY(log.back().timeNs > log.front().timeNs);
    QVERIFY(board.log().empty());
    QCOMPARE(board.reportsReceived(), quint64(count));
    QCOMPARE(board.lastOutput(), quint8(count - 1));
}

void TestVirtualBoard::stalledBoardGetsTheNewestPattern()
{
    VirtualBoard board;
    board.setWriteDelay(30);
    board.plug();
    board.write(VirtualBoard::key(), request(2));
    // Once the writer has taken the request, it is in its 30 ms write: the
    // reports behind it back up behind a busy board.
    QDeadlineTimer taken(5000);
    while (board.reportsWaiting() > 0 && !taken.hasExpired())
        std::this_thread::yield();
    for (int i = 1; i <= 40; ++i)
        board.write(VirtualBoard::key(), request(1, i));
    board.write(VirtualBoard::key(), request(3));
    QTRY_COMPARE(board.reportsReceived(), quint64(3));
    const auto log = board.log();
    QCOMPARE(int(log.size()), 3);
    QCOMPARE(log[0].report, request(2));
    QCOMPARE(log[1].report, request(1, 40));
    QCOMPARE(log[2].report, request(3));
    QVERIFY(log[2].timeNs - log[1].timeNs >= 30 * 1000000LL);   // each write took its time
    QCOMPARE(board.lastOutput(), quint8(40));
}

void TestVirtualBoard::unplugEndsAStallAtOnce()
{
    VirtualBoard board;
    BackendRecorder rec(&board);
    board.start();
    board.plug();
    board.setWriteDelay(60000);
    board.write(VirtualBoard::key(), request(1, 1));
    board.write(VirtualBoard::key(), request(2));
    QElapsedTimer clock;
    clock.start();
    board.unplug();
    QVERIFY(clock.elapsed() < 10000);
    QVERIFY(!board.isPlugged());
    QCOMPARE(board.reportsReceived(), quint64(0));
    QTRY_COMPARE(rec.removed, QStringList{VirtualBoard::key()});

    board.setWriteDelay(0);
    board.write(VirtualBoard::key(), request(1, 2));   // unplugged: lost
    board.plug();
    board.write(VirtualBoard::key(), request(1, 3));
    QTRY_COMPARE(board.reportsReceived(), quint64(1));
    QCOMPARE(board.lastOutput(), quint8(3));
    QTRY_COMPARE(rec.arrived.size(), 2);
}

void TestVirtualBoard::identityAndLimits()
{
    VirtualBoard board;
    BackendRecorder rec(&board);
    board.setProductName(QStringLiteral("Carte lumière très longue"));
    board.setSerialNumber(QStringLiteral("SN1234567"));
    board.setFirmwareVersion(300);
    board.setTemperature(-500);
    QCOMPARE(board.productName(), QStringLiteral("Carte lumière tr"));
    QCOMPARE(board.serialNumber(), QStringLiteral("SN1234"));
    QCOMPARE(board.firmwareVersion(), 255);
    QCOMPARE(board.temperature(), VirtualBoard::kMinTemperature);

    board.plug();
    board.start();
    QTRY_COMPARE(rec.arrived.size(), 1);
    const HidDeviceInfo info = rec.arrived.at(0);
    QCOMPARE(info.vendorId, kBoardVendorId);
    QCOMPARE(info.productId, kBoardProductId);
    QCOMPARE(info.productName, QByteArray("Carte lumi\xe8re tr"));
    QCOMPARE(info.serialNumber, QByteArray("SN1234"));
    QCOMPARE(info.outputReportLength, 9);
}

void TestVirtualBoard::throughTheLibrary()
{
    auto *board = new VirtualBoard;
    board->setFirmwareVersion(3);
    board->plug();
    HidLibrary lib;
    lib.addBackend(board);
    lib.start();
    // The listener switches reading on, as the board watcher does, when the device list changes.
    jdl::testing::EventRecorder listener;
    listener.readBoardOnListChange(lib);
    lib.connectListener(&listener);
    QTRY_COMPARE(lib.findDevice(kBoardVendorId, kBoardProductId), 1);
    QTRY_VERIFY(listener.events.contains({HidNotification::DeviceListChanged, 0}));

    std::array<unsigned char, kReportBufferSize> buffer{0, 2, 0};
    QVERIFY(lib.write(1, buffer.data()));
    QTRY_VERIFY(listener.events.contains({HidNotification::ReportWaiting, 1}));
    buffer.fill(0);
    QVERIFY(lib.read(1, buffer.data()));
    QCOMPARE(int(buffer[1]), 2);
    QCOMPARE(int(buffer[2]), 3);

    QByteArray name(17, '\0');
    QVERIFY(lib.productName(1, name.data(), 17));
    QCOMPARE(name.constData(), "Jeu de lumiere");

    board->unplug();
    QTRY_VERIFY(listener.events.contains({HidNotification::DeviceRemoved, 1}));
}

// The library passes the writers' priority to a board added later, which
// gives it to the writer of each plug, and to the writer already running
// when it changes; read back on the writer thread itself.
void TestVirtualBoard::writerPriorityFromTheLibrary()
{
#ifndef Q_OS_LINUX
    QSKIP("thread policies are read back on Linux only");
#else
    std::atomic<int> policy{-1};
    std::atomic<int> priority{-1};
    auto *board = new VirtualBoard;
    board->setWriteDelay(1);   // a board that stalls a moment: its reports go through the writer thread
    connect(board, &VirtualBoard::outputReceived, this, [&] {
        sched_param param {};
        int p = 0;
        pthread_getschedparam(pthread_self(), &p, &param);
        priority = param.sched_priority;
        policy = p & ~SCHED_RESET_ON_FORK;   // stored last: the test waits on it
    }, Qt::DirectConnection);
    const auto readBack = [&] {
        policy = -1;
        board->write(VirtualBoard::key(), request(1, 5));
        QDeadlineTimer deadline(5000);
        while (policy.load() < 0 && !deadline.hasExpired())
            std::this_thread::yield();
        return policy.load();
    };
    HidLibrary lib;
    lib.setWriterPriority(19);
    lib.addBackend(board);
    board->plug();
    const ThreadScheduling granted = board->writerScheduling();
    const int first = readBack();
    if (granted == ThreadScheduling::Normal) {
        QCOMPARE(first, SCHED_OTHER);
        QSKIP("real-time scheduling is not allowed to this process here: the writer stays ordinary");
    }
    QCOMPARE(first, granted == ThreadScheduling::RealtimeFifo ? SCHED_FIFO : SCHED_RR);
    if (granted == ThreadScheduling::RealtimeFifo)
        QCOMPARE(priority.load(), 19);

    board->unplug();
    board->plug();   // a new writer thread
    QCOMPARE(board->writerScheduling(), granted);
    QCOMPARE(readBack(), first);

    lib.setWriterPriority(0);
    QCOMPARE(board->writerScheduling(), ThreadScheduling::Normal);
    QCOMPARE(readBack(), SCHED_OTHER);
#endif
}

// A board that keeps up receives each report on the writer's caller's
// thread, with no hand-over; one that stalls gets it from the writer
// thread, the caller not held for the stall.
void TestVirtualBoard::onlyAStalledBoardIsWrittenByTheWriterThread()
{
    VirtualBoard board;
    board.start();
    board.plug();
    std::mutex mutex;
    QList<bool> onCaller;
    const std::thread::id caller = std::this_thread::get_id();
    connect(&board, &VirtualBoard::outputReceived, this, [&] {
        std::lock_guard<std::mutex> lock(mutex);
        onCaller << (std::this_thread::get_id() == caller);
    }, Qt::DirectConnection);

    board.write(VirtualBoard::key(), request(1, 3));
    QCOMPARE(board.reportsReceived(), quint64(1));   // received before write() returned

    board.setWriteDelay(40);
    QElapsedTimer clock;
    clock.start();
    board.write(VirtualBoard::key(), request(1, 4));
    QVERIFY2(clock.elapsed() < 20, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(board.flushWrites(5000));
    QVERIFY2(clock.elapsed() >= 39, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(board.lastOutput(), quint8(4));
    std::lock_guard<std::mutex> lock(mutex);
    QCOMPARE(onCaller, (QList<bool>{true, false}));
    QCOMPARE(board.reportsWrittenAtOnce(), quint64(1));
    QCOMPARE(board.reportsHandedToThread(), quint64(1));
}

QTEST_GUILESS_MAIN(TestVirtualBoard)
#include "test_virtualboard.moc"
