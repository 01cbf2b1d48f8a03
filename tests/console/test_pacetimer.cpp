#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include "console/pacetimer.h"
#include "core/steadyclock.h"

using jdl::PaceTimer;

namespace {

constexpr qint64 kMs = 1'000'000;

} // namespace

class TestPaceTimer : public QObject
{
    Q_OBJECT
private slots:
    void zeroOrNegativeIntervalMeansNoTicks_data();
    void zeroOrNegativeIntervalMeansNoTicks();
    void keepsItsSchedule();
    void lateTickRestartsTheSchedule();
    void newIntervalRestartsAnActiveTimer();
    void wakesTheLoopOnLinux();
};

void TestPaceTimer::zeroOrNegativeIntervalMeansNoTicks_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("startedFirst");
    QTest::newRow("0, then start") << 0 << false;
    QTest::newRow("-5, then start") << -5 << false;
    QTest::newRow("running, set to 0") << 0 << true;
}

void TestPaceTimer::zeroOrNegativeIntervalMeansNoTicks()
{
    QFETCH(int, interval);
    QFETCH(bool, startedFirst);
    PaceTimer t;
    QSignalSpy ticks(&t, &PaceTimer::timeout);
    if (startedFirst) {
        t.setInterval(5);
        t.start();
        QVERIFY(t.isActive());
        t.setInterval(interval);
    } else {
        t.setInterval(interval);
        t.start();
    }
    QVERIFY(!t.isActive());
    QCOMPARE(t.nextDueNs(), 0);
    QVERIFY(!ticks.wait(60));
}

void TestPaceTimer::keepsItsSchedule()
{
    // Each tick moves the due time on by exactly one interval, unless the
    // tick came a whole interval late.
    PaceTimer t;
    t.setInterval(40);
    const qint64 before = jdl::steadyClockNs();
    t.start();
    const qint64 due0 = t.nextDueNs();
    QVERIFY(due0 >= before + 40 * kMs);
    QVERIFY(due0 <= jdl::steadyClockNs() + 40 * kMs);

    qint64 expected = due0;
    int checked = 0;
    connect(&t, &PaceTimer::timeout, this, [&] {
        const qint64 now = jdl::steadyClockNs();
        // Never early (Qt's own reckoning may start a few microseconds
        // before this timer's).
        QVERIFY(now >= expected - kMs / 10);
        // The tick's own time stamp, taken as it was delivered.
        QVERIFY(t.lastTickNs() >= expected - kMs / 10);
        QVERIFY(t.lastTickNs() <= now);
        if (now < expected + 40 * kMs) {
            QCOMPARE(t.nextDueNs(), expected + 40 * kMs);
            ++checked;
        }
        expected = t.nextDueNs();
    });
    QSignalSpy ticks(&t, &PaceTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 4, 5000);
    QVERIFY(checked > 0);
    t.stop();
    QVERIFY(!t.isActive());
    QCOMPARE(t.nextDueNs(), 0);
}

void TestPaceTimer::lateTickRestartsTheSchedule()
{
    // A loop held up for several intervals gets one late tick, and the next
    // one is due an interval after it, not in the past.
    PaceTimer t;
    t.setInterval(10);
    t.start();
    QThread::msleep(45);
    QSignalSpy ticks(&t, &PaceTimer::timeout);
    qint64 tickedAt = 0;
    connect(&t, &PaceTimer::timeout, this, [&] {
        if (tickedAt == 0)
            tickedAt = jdl::steadyClockNs();
    });
    QVERIFY(ticks.wait(1000));
    QVERIFY(t.nextDueNs() > tickedAt);
    QVERIFY(t.nextDueNs() <= tickedAt + 10 * kMs);
}

void TestPaceTimer::newIntervalRestartsAnActiveTimer()
{
    PaceTimer t;
    t.setInterval(1000);
    t.start();
    t.setInterval(30);
    QVERIFY(t.isActive());
    QCOMPARE(t.interval(), 30);
    QVERIFY(t.nextDueNs() <= jdl::steadyClockNs() + 30 * kMs);
    QSignalSpy ticks(&t, &PaceTimer::timeout);
    QVERIFY(ticks.wait(900));

    // Not running: a new interval does not start it.
    PaceTimer idle;
    idle.setInterval(20);
    QVERIFY(!idle.isActive());
}

void TestPaceTimer::wakesTheLoopOnLinux()
{
#ifdef Q_OS_LINUX
    PaceTimer t;
    QVERIFY(t.hasWakeAid());
#else
    QSKIP("the wake aid is Linux-only");
#endif
}

QTEST_GUILESS_MAIN(TestPaceTimer)
#include "test_pacetimer.moc"
