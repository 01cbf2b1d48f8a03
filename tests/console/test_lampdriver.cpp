#include <QSignalSpy>
#include <QTest>

#include "console/lampbank.h"
#include "console/lampdriver.h"
#include "console/lampengine.h"

using jdl::LampDriver;
using jdl::LampEngine;
using Driver = LampDriver::Driver;

// The driver the GUI sets and reads, and the engine following it. The
// engine's ticks themselves are tested in test_lampengine.
class TestLampDriver : public QObject
{
    Q_OBJECT
private slots:
    void neverBothEnabled();
    void negativePeriodKeepsLastOne();
};

void TestLampDriver::neverBothEnabled()
{
    jdl::LampBank lamps;
    LampEngine engine(lamps);   // manual: applies each command at once
    LampDriver d(&engine);
    QSignalSpy changes(&d, &LampDriver::driverChanged);
    auto check = [&](Driver expected) {
        QVERIFY(!(d.flasherEnabled() && d.playerEnabled()));
        QCOMPARE(d.driver(), expected);
        QCOMPARE(int(engine.driver()), int(expected));
    };

    d.enableFlasher();
    check(Driver::Flasher);
    d.enablePlayer();
    check(Driver::Player);
    d.disableFlasher();   // not the running one: nothing changes
    check(Driver::Player);
    d.enableFlasher();
    check(Driver::Flasher);
    d.disablePlayer();    // not the running one either
    check(Driver::Flasher);
    d.disableFlasher();
    check(Driver::None);
    QCOMPARE(changes.count(), 4);
}

void TestLampDriver::negativePeriodKeepsLastOne()
{
    jdl::LampBank lamps;
    LampEngine engine(lamps);
    LampDriver d(&engine);
    QCOMPARE(d.playerPeriod(), LampDriver::kPlayerStartPeriodMs);
    d.setPlayerPeriod(150);
    d.setPlayerPeriod(-30);
    QCOMPARE(d.playerPeriod(), 150);
    QCOMPARE(engine.playerPeriod(), 150);
    d.setPlayerPeriod(0);
    d.setPlayerPeriod(-15);
    QCOMPARE(d.playerPeriod(), 0);
    QCOMPARE(engine.playerPeriod(), 0);

    // Without an engine the driver keeps its state alone.
    LampDriver alone;
    alone.enablePlayer();
    alone.setPlayerPeriod(45);
    QVERIFY(alone.playerEnabled());
    QCOMPARE(alone.playerPeriod(), 45);
    QCOMPARE(alone.lastTickNs(), 0);
}

QTEST_GUILESS_MAIN(TestLampDriver)
#include "test_lampdriver.moc"
