#include <QSignalSpy>
#include <QTest>

#include "console/lampdriver.h"
#include "core/steadyclock.h"

using jdl::LampDriver;
using Driver = LampDriver::Driver;

class TestLampDriver : public QObject
{
    Q_OBJECT
private slots:
    void neverBothEnabled();
    void ticksReachOnlyTheEnabledDriver();
    void zeroPeriodStopsPlayerTicks();
    void negativePeriodKeepsLastOne();
};

void TestLampDriver::neverBothEnabled()
{
    LampDriver d;
    QSignalSpy changes(&d, &LampDriver::driverChanged);
    auto check = [&d] { QVERIFY(!(d.flasherEnabled() && d.playerEnabled())); };

    d.enableFlasher();
    check();
    QCOMPARE(d.driver(), Driver::Flasher);
    d.enablePlayer();
    check();
    QCOMPARE(d.driver(), Driver::Player);
    d.disableFlasher();   // not the running one: nothing changes
    QCOMPARE(d.driver(), Driver::Player);
    d.enableFlasher();
    check();
    QCOMPARE(d.driver(), Driver::Flasher);
    d.disableFlasher();
    QCOMPARE(d.driver(), Driver::None);
    QCOMPARE(changes.count(), 4);
}

void TestLampDriver::ticksReachOnlyTheEnabledDriver()
{
    LampDriver d;
    QSignalSpy flasher(&d, &LampDriver::flasherTick);
    QSignalSpy player(&d, &LampDriver::playerTick);

    QCOMPARE(d.lastTickNs(), 0);
    d.enableFlasher();
    QVERIFY(flasher.wait(1000));
    QCOMPARE(player.count(), 0);
    // The tick's time, on the steady clock the board's log uses.
    const qint64 now = jdl::steadyClockNs();
    QVERIFY(d.lastTickNs() > now - 1'000'000'000);
    QVERIFY(d.lastTickNs() <= now);

    d.enablePlayer();
    flasher.clear();
    QVERIFY(player.wait(1000));
    QCOMPARE(flasher.count(), 0);
}

void TestLampDriver::zeroPeriodStopsPlayerTicks()
{
    LampDriver d;
    QSignalSpy player(&d, &LampDriver::playerTick);
    d.enablePlayer();
    d.setPlayerPeriod(0);
    QVERIFY(d.playerEnabled());
    QVERIFY(!player.wait(80));

    d.setPlayerPeriod(5);
    QVERIFY(player.wait(1000));
}

void TestLampDriver::negativePeriodKeepsLastOne()
{
    LampDriver d;
    d.setPlayerPeriod(150);
    d.setPlayerPeriod(-30);
    QCOMPARE(d.playerPeriod(), 150);

    // From a stopped player too: a negative period does not restart it.
    QSignalSpy player(&d, &LampDriver::playerTick);
    d.setPlayerPeriod(0);
    d.enablePlayer();
    d.setPlayerPeriod(-15);
    QCOMPARE(d.playerPeriod(), 0);
    QVERIFY(!player.wait(80));
}

QTEST_GUILESS_MAIN(TestLampDriver)
#include "test_lampdriver.moc"
