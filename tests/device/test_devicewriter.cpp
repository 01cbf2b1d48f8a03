#include "device/devicewriter.h"
#include "support/devicefakes.h"

#include <QtTest>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <memory>

#include <condition_variable>
#include <mutex>
#include <thread>

#ifdef Q_OS_LINUX
#include <pthread.h>
#include <sched.h>
#endif

// Lets the enum travel in a QVariant, which addColumn and QFETCH need to carry it from a data row
// to its test.
Q_DECLARE_METATYPE(jdl::ThreadScheduling)

using namespace jdl;
using jdl::testing::bytes;

namespace {

// A sink that holds its first write until released, so that later posts back
// up behind it.
class GatedSink
{
public:
    // Runs on the writer thread. The report is recorded before the wait, so written() shows it
    // even while the write is stuck, and the result is read after the wait, so setResult() still
    // counts until the gate opens.
    bool write(const QByteArray &report)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_written.append(report);
        m_entered = true;
        m_changed.notify_all();
        // Waiting gives m_mutex back, so the test thread can call written() or open() in the
        // meantime. Once m_open is true, later writes pass straight through.
        m_changed.wait(lock, [this] { return m_open; });
        return m_result;
    }
    // Returns when the first report has left the queue and is inside write(). m_entered is not
    // cleared, so this cannot be used to wait for a second write.
    void waitEntered()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_entered; });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock, so the change cannot slip in between the waiter's check of m_open
        // and its going to sleep, which would lose the wake-up.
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
        // A copy made under the lock; the writer thread may append to the list right after.
        return m_written;
    }

private:
    // Mutable because written() is const and still has to lock.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QList<QByteArray> m_written;
    bool m_entered = false;
    bool m_open = false;
    bool m_result = true;
};

// The scheduling policy and priority of the calling thread, read back from
// the system (policy -1 where it cannot be read).
struct ThreadPolicy
{
    int policy = -1;
    int priority = 0;
};

ThreadPolicy currentThreadPolicy()
{
    ThreadPolicy read;
#ifdef Q_OS_LINUX
    sched_param param {};
    int policy = 0;
    if (pthread_getschedparam(pthread_self(), &policy, &param) == 0) {
        // Linux may report the policy with the reset-on-fork flag or'ed in. It is masked out so
        // that the value compares equal to plain SCHED_RR or SCHED_FIFO.
        read.policy = policy & ~SCHED_RESET_ON_FORK;
        read.priority = param.sched_priority;
    }
#endif
    return read;
}

// Writes nothing anywhere; tells on which thread and under what policy the
// last write ran.
struct ThreadRecordingSink
{
    // Guards the three fields below, which the writer thread sets and the test thread reads.
    std::mutex mutex;
    std::thread::native_handle_type handle {};
    qint64 threadId = 0;
    ThreadPolicy policy;
    // The policy is read anew on each write, so a change of scheduling shows only after one more
    // report has gone through.
    bool write()
    {
        std::lock_guard<std::mutex> lock(mutex);
        handle = pthread_self();
        threadId = currentThreadId();
        policy = currentThreadPolicy();
        return true;
    }
    // Sends one report and returns the policy its write ran under. After five seconds without
    // completion it returns the default, policy -1, which matches none of the policies the tests
    // compare with.
    ThreadPolicy writeAndRead(DeviceWriter &writer)
    {
        writer.post(bytes({0, 1, 1}));
        if (!writer.waitUntilWritten(5000))
            return {};
        // Locked only after the wait: write() needs the same mutex, and holding it earlier would
        // block the very write being waited for.
        std::lock_guard<std::mutex> lock(mutex);
        return policy;
    }
};

// Times a thread has been put on a CPU, read from the kernel by the
// thread's name; -1 when no thread of the process has it or it cannot be read.
qint64 runsOfThreadNamed(const QByteArray &name)
{
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name)
            continue;
        QFile stat(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QList<QByteArray> fields = stat.readAll().trimmed().split(' ');
        return fields.size() >= 3 ? fields.at(2).toLongLong() : -1;
    }
    return -1;
}

} // namespace

class TestDeviceWriter : public QObject
{
    Q_OBJECT
private slots:
    void coalescesWhileBlocked_data();
    void coalescesWhileBlocked();
    void queueingRule_data();
    void queueingRule();
    void schedulingAskedAndFallbackReported_data();
    void schedulingAskedAndFallbackReported();
    void writerThreadRunsRealtimeWhereAllowed();
    void failureStopsWritingAndIsReportedOnce();
    void stopDropsUnsentReports();
    void waitAndStopAreBounded();
    void deviceThatTakesAReportIsWrittenOnTheCallersThread_data();
    void deviceThatTakesAReportIsWrittenOnTheCallersThread();
    void healthyDeviceNeverWakesTheWriterThread();
    void failedAttemptStopsWritingAndIsReportedOnce();
};

// In these rows two reports are of one kind when their first two bytes match; the bytes after them
// are content.
void TestDeviceWriter::coalescesWhileBlocked_data()
{
    QTest::addColumn<QList<QByteArray>>("backedUp");   // posted while the first write hangs
    QTest::addColumn<QList<QByteArray>>("expected");   // written after it

    QTest::newRow("newest lamp pattern wins")
        << QList<QByteArray>{bytes({0, 1, 1, 1}), bytes({0, 1, 2, 2}), bytes({0, 1, 3, 3})}
        << QList<QByteArray>{bytes({0, 1, 3, 3})};
    // Traced by second byte: 1, then 1 2, then 2 1 as the new pattern drops the old one and goes
    // last, then 2 1 3, and finally 2 3 1 with content 4, 4.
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
    // Replacement happens in post() itself, so the count is exact while the thread is still stuck:
    // three patterns in the first row leave one. The report being written is not counted.
    QCOMPARE(writer.pendingCount(), expected.size());

    sink.open();
    QList<QByteArray> all{first};
    all += expected;
    QTRY_COMPARE(sink.written(), all);
    QCOMPARE(writer.pendingCount(), 0);
}

// A device busy with a write makes the newest report of a kind win; a
// writer thread merely late to take the queue loses nothing, up to two of a
// kind.
void TestDeviceWriter::queueingRule_data()
{
    QTest::addColumn<QList<QByteArray>>("queued");
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<bool>("deviceBusy");
    QTest::addColumn<QList<QByteArray>>("expected");
    QTest::addColumn<bool>("replaced");

    // These three are of one kind and compete for places in the queue; the request below is of
    // another kind and is left alone.
    const QByteArray a = bytes({0, 1, 1, 1});
    const QByteArray b = bytes({0, 1, 2, 2});
    const QByteArray c = bytes({0, 1, 3, 3});
    const QByteArray request = bytes({0, 2, 0});
    QTest::newRow("idle, empty queue") << QList<QByteArray>{} << a << false << QList<QByteArray>{a} << false;
    QTest::newRow("idle: behind the unsent one of its kind")
        << QList<QByteArray>{a, request} << b << false << QList<QByteArray>{a, request, b} << false;
    // Two of the kind are the limit even when idle: b is dropped and c goes to the back, which
    // keeps a, the change the device has yet to see first.
    QTest::newRow("idle, two of its kind: the newest is replaced, the oldest kept")
        << QList<QByteArray>{a, request, b} << c << false << QList<QByteArray>{a, request, c} << true;
    QTest::newRow("busy: replaces the unsent one, moves to the end")
        << QList<QByteArray>{a, request} << b << true << QList<QByteArray>{request, b} << true;
    // Busy replaces one queued report, the newest of the kind, not all of them: b goes, a stays.
    QTest::newRow("busy, two of its kind queued while idle: the oldest kept")
        << QList<QByteArray>{a, b, request} << c << true << QList<QByteArray>{a, request, c} << true;
    QTest::newRow("busy, another kind: added") << QList<QByteArray>{a} << request << true
                                               << QList<QByteArray>{a, request} << false;
}

void TestDeviceWriter::queueingRule()
{
    QFETCH(QList<QByteArray>, queued);
    QFETCH(QByteArray, report);
    QFETCH(bool, deviceBusy);
    QFETCH(QList<QByteArray>, expected);
    QFETCH(bool, replaced);

    // The rule works on a queue passed in, so it needs neither a writer nor a lock here. It edits
    // the queue in place, hence the call before the comparison of contents.
    std::deque<QByteArray> queue(queued.begin(), queued.end());
    QCOMPARE(DeviceWriter::enqueueCoalescing(queue, report, deviceBusy), replaced);
    QCOMPARE(QList<QByteArray>(queue.begin(), queue.end()), expected);
}

// FIFO first, the desktop's service second, each asked for the writer's own
// thread at the priority given; nothing granted, or priority 0, leaves the
// thread in the ordinary class, and what is reported is what was granted.
void TestDeviceWriter::schedulingAskedAndFallbackReported_data()
{
    QTest::addColumn<int>("priority");
    QTest::addColumn<bool>("fifoGrants");
    QTest::addColumn<bool>("kitGrants");
    QTest::addColumn<ThreadScheduling>("expected");
    QTest::addColumn<QString>("asked");   // f: fifo, k: kit, n: normal

    // The first grant ends the asking: the service would also grant here, yet only "f" is
    // recorded.
    QTest::newRow("FIFO allowed") << 19 << true << true << ThreadScheduling::RealtimeFifo << "f";
    QTest::newRow("FIFO refused, service grants") << 19 << false << true << ThreadScheduling::RealtimeKit << "fk";
    QTest::newRow("nothing granted") << 19 << false << false << ThreadScheduling::Normal << "fkn";
    QTest::newRow("priority 0: ordinary class") << 0 << true << true << ThreadScheduling::Normal << "n";
}

void TestDeviceWriter::schedulingAskedAndFallbackReported()
{
    QFETCH(int, priority);
    QFETCH(bool, fifoGrants);
    QFETCH(bool, kitGrants);
    QFETCH(ThreadScheduling, expected);
    QFETCH(QString, asked);

    ThreadRecordingSink sink;
    DeviceWriter writer([&sink](const QByteArray &) { return sink.write(); });
    // Needs a completed write before scheduling is asked for, since the handle and id are known
    // only from inside the writer thread.
    sink.writeAndRead(writer);   // learn the writer thread's handle and id

    QString calls;
    std::thread::native_handle_type askedHandle {};
    qint64 askedId = 0;
    int askedPriority = -1;
    // Each of these means notes its letter and gives the row's answer without touching the real
    // thread. The checks below rely on all asking being over when setRealtimePriority() returns.
    RealtimeMeans means;
    means.fifo = [&](std::thread::native_handle_type handle, int p) {
        calls += QLatin1Char('f');
        askedHandle = handle;
        askedPriority = p;
        return fifoGrants;
    };
    // This one gets the numeric thread id, not the handle, which is why the sink records both.
    means.kit = [&](qint64 id, int p) {
        calls += QLatin1Char('k');
        askedId = id;
        askedPriority = p;
        return kitGrants;
    };
    means.normal = [&](std::thread::native_handle_type handle) {
        calls += QLatin1Char('n');
        askedHandle = handle;
        return true;
    };
    QCOMPARE(writer.setRealtimePriority(priority, means), expected);
    QCOMPARE(writer.scheduling(), expected);
    QCOMPARE(calls, asked);
    std::lock_guard<std::mutex> lock(sink.mutex);
    if (asked.contains(QLatin1Char('f')) || asked.contains(QLatin1Char('n')))
        QVERIFY(pthread_equal(askedHandle, sink.handle));
    if (asked.contains(QLatin1Char('k')))
        QCOMPARE(askedId, sink.threadId);
    // With priority 0 only normal is called, which takes no priority, so askedPriority would still
    // be -1.
    if (priority > 0)
        QCOMPARE(askedPriority, priority);
}

// The system's own answer, read back on the writer thread with
// pthread_getschedparam.
void TestDeviceWriter::writerThreadRunsRealtimeWhereAllowed()
{
#ifndef Q_OS_LINUX
    QSKIP("thread policies are read back on Linux only");
#else
    ThreadRecordingSink sink;
    DeviceWriter writer([&sink](const QByteArray &) { return sink.write(); });
    QCOMPARE(sink.writeAndRead(writer).policy, SCHED_OTHER);

    // No means are passed, so the system itself is asked and the answer depends on the machine's
    // rights.
    const ThreadScheduling granted = writer.setRealtimePriority(19);
    const ThreadPolicy real = sink.writeAndRead(writer);
    // A refusal is still checked against the real policy before the rest is skipped, so a wrong
    // report of Normal fails rather than skips.
    if (granted == ThreadScheduling::Normal) {
        QCOMPARE(real.policy, SCHED_OTHER);   // the fallback reported is the truth
        QSKIP("real-time scheduling is not allowed to this process here (no root, RLIMIT_RTPRIO under 19, "
              "no rtkit): the writer stays in the ordinary class");
    }
    if (granted == ThreadScheduling::RealtimeFifo) {
        QCOMPARE(real.policy, SCHED_FIFO);
        QCOMPARE(real.priority, 19);
    } else {
        QCOMPARE(real.policy, SCHED_RR);   // what the desktop's service grants
    }

    // Priority 0 must take back what was granted, not just leave the thread as it is.
    QCOMPARE(writer.setRealtimePriority(0), ThreadScheduling::Normal);
    QCOMPARE(sink.writeAndRead(writer).policy, SCHED_OTHER);
    writer.stop();
    QCOMPARE(writer.setRealtimePriority(19), ThreadScheduling::Normal);   // no thread any more
#endif
}

void TestDeviceWriter::failureStopsWritingAndIsReportedOnce()
{
    GatedSink sink;
    sink.setResult(false);
    std::atomic<int> failures{0};
    DeviceWriter writer([&sink](const QByteArray &r) { return sink.write(r); }, [&failures] { ++failures; });
    writer.post(bytes({0, 1, 1}));
    sink.waitEntered();
    // Queued behind the write that is about to fail; it must be dropped, not sent afterwards.
    writer.post(bytes({0, 2, 0}));
    sink.open();
    QTRY_VERIFY(writer.hasFailed());
    // Compared without polling, so the failure callback has to have run by the time hasFailed()
    // turns true.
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
    // The gate is still closed, so the queue can only have been emptied by dropping. Opening it
    // earlier would let the writer send the next report before stop() took effect.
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
        // Not restarted below, so the limit covers the 50 ms wait, the 100 ms stop and the
        // writer's destruction at the end of the block.
        clock.start();
        QVERIFY(!writer.waitUntilWritten(50));
        QVERIFY(!writer.stop(100));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        writer.post(bytes({0, 1, 6, 6}));   // stopped: ignored
    }
    QVERIFY2(clock.elapsed() < 1000, "the writer's end waited for the stuck write");
    sink->open();
    // No polling needed: the sink recorded the report on entering the write, long before the gate
    // opened.
    QCOMPARE(sink->written(), QList<QByteArray>{bytes({0, 1, 5, 5})});

    auto quick = std::make_shared<GatedSink>();
    // Opened in advance, so these writes do not block. The two reports differ in kind, so neither
    // replaces the other and two arrive.
    quick->open();
    DeviceWriter writer([quick](const QByteArray &r) { return quick->write(r); });
    writer.post(bytes({0, 1, 7, 7}));
    writer.post(bytes({0, 2, 0}));
    QVERIFY(writer.waitUntilWritten(5000));
    QCOMPARE(quick->written().size(), 2);
    QVERIFY(writer.stop(5000));
}

// A device that can be offered a report without waiting: what it takes is
// written on the caller's thread; what would wait goes to the writer thread,
// which writes it with the blocking sink, in order, the caller never held.
void TestDeviceWriter::deviceThatTakesAReportIsWrittenOnTheCallersThread_data()
{
    QTest::addColumn<QString>("answers");   // the attempt's answer to each post: W written, B would wait
    QTest::addColumn<int>("attempts");      // attempts the writer makes
    QTest::addColumn<QString>("writtenBy"); // per report written, in order: c caller, t thread

    QTest::newRow("takes every report") << QStringLiteral("WWWW") << 4 << QStringLiteral("cccc");
    // Once the thread holds a report, later posts queue behind it without
    // an attempt, so the reports keep their order.
    QTest::newRow("would wait from the first") << QStringLiteral("B") << 1 << QStringLiteral("tttt");
    QTest::newRow("would wait after two") << QStringLiteral("WWB") << 3 << QStringLiteral("ccttt");
}

void TestDeviceWriter::deviceThatTakesAReportIsWrittenOnTheCallersThread()
{
    QFETCH(QString, answers);
    QFETCH(int, attempts);
    QFETCH(QString, writtenBy);

    GatedSink sink;   // the blocking write: held until opened, as a stalled device's
    std::mutex mutex;
    QList<QByteArray> written;
    QString by;
    int attempted = 0;
    const std::thread::id caller = std::this_thread::get_id();
    DeviceWriter writer(
        [&](const QByteArray &r) {
            const bool ok = sink.write(r);
            std::lock_guard<std::mutex> lock(mutex);
            written << r;
            by += std::this_thread::get_id() == caller ? QLatin1Char('c') : QLatin1Char('t');
            return ok;
        },
        {}, QStringLiteral("jdl-writer-test"),
        [&](const QByteArray &r) {
            std::lock_guard<std::mutex> lock(mutex);
            const QChar answer = answers.at(qMin(attempted, int(answers.size()) - 1));
            ++attempted;
            if (answer == QLatin1Char('B'))
                return DeviceWriter::Attempt::WouldWait;
            written << r;
            by += std::this_thread::get_id() == caller ? QLatin1Char('c') : QLatin1Char('t');
            return DeviceWriter::Attempt::Written;
        });

    const int reports = int(writtenBy.size());
    QElapsedTimer clock;
    clock.start();
    QList<QByteArray> posted;
    for (int i = 0; i < reports; ++i) {
        posted << bytes({0, 2 + i, i});   // each of its own kind: none replaces another
        writer.post(posted.last());
    }
    QVERIFY2(clock.elapsed() < 500, "post() waited for the device");
    sink.open();
    QVERIFY(writer.waitUntilWritten(5000));
    std::lock_guard<std::mutex> lock(mutex);
    QCOMPARE(attempted, attempts);
    QCOMPARE(written, posted);
    QCOMPARE(by, writtenBy);
    QCOMPARE(writer.writtenAtOnceCount(), quint64(writtenBy.count(QLatin1Char('c'))));
    QCOMPARE(writer.handedToThreadCount(), quint64(writtenBy.contains(QLatin1Char('t')) ? 1 : 0));
}

// The point of writing on the caller's thread: a device that keeps up costs
// no wake-up of the writer thread, report after report.
void TestDeviceWriter::healthyDeviceNeverWakesTheWriterThread()
{
    std::atomic<int> blockingWrites{0};
    DeviceWriter writer([&](const QByteArray &) { ++blockingWrites; return true; }, {},
                        QStringLiteral("jdl-quick"),
                        [](const QByteArray &) { return DeviceWriter::Attempt::Written; });
    writer.post(bytes({0, 1, 0, 0}));
    QTest::qWait(50);   // the thread has started and gone to sleep
    const qint64 before = runsOfThreadNamed("jdl-quick");
    QVERIFY2(before >= 0, "the writer thread's scheduling counts cannot be read");
    for (int i = 0; i < 200; ++i) {
        writer.post(bytes({0, 1, i, i}));
        if (i % 20 == 0)
            QTest::qWait(1);   // give a woken thread the chance to run
    }
    QVERIFY(writer.waitUntilWritten(1000));
    QTest::qWait(20);
    const qint64 after = runsOfThreadNamed("jdl-quick");
    QCOMPARE(blockingWrites.load(), 0);
    QCOMPARE(writer.writtenAtOnceCount(), quint64(201));
    QVERIFY2(after - before <= 1, qPrintable(QStringLiteral("the writer thread ran %1 times").arg(after - before)));
}

void TestDeviceWriter::failedAttemptStopsWritingAndIsReportedOnce()
{
    std::atomic<int> failures{0};
    std::atomic<int> attempts{0};
    std::atomic<int> blockingWrites{0};
    DeviceWriter writer([&](const QByteArray &) { ++blockingWrites; return true; }, [&failures] { ++failures; },
                        QString(), [&](const QByteArray &) {
                            ++attempts;
                            return DeviceWriter::Attempt::Failed;
                        });
    writer.post(bytes({0, 1, 1, 1}));
    QVERIFY(writer.hasFailed());
    QCOMPARE(failures.load(), 1);
    writer.post(bytes({0, 1, 2, 2}));   // nothing more is tried
    QVERIFY(!writer.waitUntilWritten(10));
    writer.stop();
    QCOMPARE(attempts.load(), 1);
    QCOMPARE(blockingWrites.load(), 0);
    QCOMPARE(failures.load(), 1);
}

// Runs with a core application only, so no display is needed. The moc file is included because the
// Q_OBJECT class lives in this source file.
QTEST_GUILESS_MAIN(TestDeviceWriter)
#include "test_devicewriter.moc"
