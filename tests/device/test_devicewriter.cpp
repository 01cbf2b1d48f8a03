#include "device/devicewriter.h"
#include "support/devicefakes.h"

#include <QtTest>

#include <memory>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace jdl;
using jdl::testing::bytes;

namespace {

// A sink that holds its first write until released, so that later posts back
// up behind it.
class GatedSink
{
public:
    bool write(const QByteArray &report)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_written.append(report);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
        return m_result;
    }
    void waitEntered()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_entered; });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void setResult(bool result)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_result = result;
    }
    QList<QByteArray> written() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_written;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QList<QByteArray> m_written;
    bool m_entered = false;
    bool m_open = false;
    bool m_result = true;
};

} // namespace

class TestDeviceWriter : public QObject
{
    Q_OBJECT
private slots:
    void coalescesWhileBlocked_data();
    void coalescesWhileBlocked();
    void failureStopsWritingAndIsReportedOnce();
    void stopDropsUnsentReports();
    void waitAndStopAreBounded();
};

void TestDeviceWriter::coalescesWhileBlocked_data()
{
    QTest::addColumn<QList<QByteArray>>("backedUp");   // posted while the first write hangs
    QTest::addColumn<QList<QByteArray>>("expected");   // written after it

    QTest::newRow("newest lamp pattern wins")
        << QList<QByteArray>{bytes({0, 1, 1, 1}), bytes({0, 1, 2, 2}), bytes({0, 1, 3, 3})}
        << QList<QByteArray>{bytes({0, 1, 3, 3})};
    QTest::newRow("requests kept, replaced pattern moves to the end")
        << QList<QByteArray>{bytes({0, 1, 1, 1}), bytes({0, 2, 0}), bytes({0, 1, 2, 2}), bytes({0, 3, 0}),
                             bytes({0, 1, 4, 4})}
        << QList<QByteArray>{bytes({0, 2, 0}), bytes({0, 3, 0}), bytes({0, 1, 4, 4})};
    QTest::newRow("same request twice is sent once, newest content")
        << QList<QByteArray>{bytes({0, 3, 0, 7}), bytes({0, 4, 0}), bytes({0, 3, 0, 9})}
        << QList<QByteArray>{bytes({0, 4, 0}), bytes({0, 3, 0, 9})};
    QTest::newRow("report number tells kinds apart")
        << QList<QByteArray>{bytes({0, 1, 5}), bytes({2, 1, 6}), bytes({0, 1, 7})}
        << QList<QByteArray>{bytes({2, 1, 6}), bytes({0, 1, 7})};
}

void TestDeviceWriter::coalescesWhileBlocked()
{
    QFETCH(QList<QByteArray>, backedUp);
    QFETCH(QList<QByteArray>, expected);

    GatedSink sink;
    DeviceWriter writer([&sink](const QByteArray &r) { return sink.write(r); });
    const QByteArray first = bytes({0, 1, 0, 0});
    writer.post(first);
    sink.waitEntered();
    for (const QByteArray &report : backedUp)
        writer.post(report);
    QCOMPARE(writer.pendingCount(), expected.size());

    sink.open();
    QList<QByteArray> all{first};
    all += expected;
    QTRY_COMPARE(sink.written(), all);
    QCOMPARE(writer.pendingCount(), 0);
}

void TestDeviceWriter::failureStopsWritingAndIsReportedOnce()
{
    GatedSink sink;
    sink.setResult(false);
    std::atomic<int> failures{0};
    DeviceWriter writer([&sink](const QByteArray &r) { return sink.write(r); }, [&failures] { ++failures; });
    writer.post(bytes({0, 1, 1}));
    sink.waitEntered();
    writer.post(bytes({0, 2, 0}));
    sink.open();
    QTRY_VERIFY(writer.hasFailed());
    QCOMPARE(failures.load(), 1);
    QCOMPARE(writer.pendingCount(), 0);

    writer.post(bytes({0, 3, 0}));   // after a failure nothing goes out any more
    writer.stop();
    QCOMPARE(sink.written(), QList<QByteArray>{bytes({0, 1, 1})});
    QCOMPARE(failures.load(), 1);
}

void TestDeviceWriter::stopDropsUnsentReports()
{
    GatedSink sink;
    DeviceWriter writer([&sink](const QByteArray &r) { return sink.write(r); });
    writer.post(bytes({0, 1, 1}));
    sink.waitEntered();
    writer.post(bytes({0, 2, 0}));
    writer.post(bytes({0, 3, 0}));

    // stop() waits for the write in progress; let it end once stop has
    // thrown the rest away.
    std::thread stopper([&writer] { writer.stop(); });
    QTRY_COMPARE(writer.pendingCount(), 0);
    sink.open();
    stopper.join();

    writer.post(bytes({0, 4, 0}));
    QCOMPARE(writer.pendingCount(), 0);
    QCOMPARE(sink.written(), QList<QByteArray>{bytes({0, 1, 1})});
}

// A write stuck in its device: waiting for it and stopping the writer both
// give up in time; the writer thread, let go, ends once the write returns.
// A write that returns: both succeed.
void TestDeviceWriter::waitAndStopAreBounded()
{
    auto sink = std::make_shared<GatedSink>();   // outlives a writer thread let go
    QElapsedTimer clock;
    {
        DeviceWriter writer([sink](const QByteArray &r) { return sink->write(r); });
        writer.post(bytes({0, 1, 5, 5}));
        sink->waitEntered();
        clock.start();
        QVERIFY(!writer.waitUntilWritten(50));
        QVERIFY(!writer.stop(100));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        writer.post(bytes({0, 1, 6, 6}));   // stopped: ignored
    }
    QVERIFY2(clock.elapsed() < 1000, "the writer's end waited for the stuck write");
    sink->open();
    QCOMPARE(sink->written(), QList<QByteArray>{bytes({0, 1, 5, 5})});

    auto quick = std::make_shared<GatedSink>();
    quick->open();
    DeviceWriter writer([quick](const QByteArray &r) { return quick->write(r); });
    writer.post(bytes({0, 1, 7, 7}));
    writer.post(bytes({0, 2, 0}));
    QVERIFY(writer.waitUntilWritten(5000));
    QCOMPARE(quick->written().size(), 2);
    QVERIFY(writer.stop(5000));
}

QTEST_GUILESS_MAIN(TestDeviceWriter)
#include "test_devicewriter.moc"
