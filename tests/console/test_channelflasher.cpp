#include <QSignalSpy>
#include <QTest>

#include "console/channelflasher.h"
#include "console/faderbank.h"
#include "console/lampbank.h"

using jdl::ChannelFlasher;
using jdl::FaderBank;
using jdl::LampBank;

namespace {

// Knob tops giving a level.
int topForLevel(int level)
{
    switch (level) {
    case -2: return 605;
    case 0: return 780;
    case 1: return 890;
    case 2: return 1000;
    case 5: return 1330;
    case 20: return 2980;
    }
    qFatal("no top for level %d", level);
    return 0;
}

struct Console
{
    FaderBank faders;
    LampBank lamps;
    ChannelFlasher flasher{lamps};
    QList<int> reports;

    Console()
    {
        QObject::connect(&flasher, &ChannelFlasher::patternReady, &flasher,
                         [this](int pattern) { reports << pattern; });
        // Every level refresh restarts the flasher's countdowns, as the
        // console wires it.
        QObject::connect(&faders, &FaderBank::levelsRefreshed, &flasher,
                         [this] { flasher.restartCountdowns(faders.channelLevels()); });
    }
    // Sets the channels' levels and refreshes, as a cycle step or switching on does.
    void setLevels(const QList<int> &levels)
    {
        for (int i = 0; i < levels.size(); ++i)
            faders.setKnobTop(i, topForLevel(levels[i]));
        faders.refreshLevels();
    }
    void tick(int n = 1)
    {
        for (int t = 0; t < n; ++t)
            flasher.tick();
    }
};

} // namespace

class TestChannelFlasher : public QObject
{
    Q_OBJECT
private slots:
    void flashRatesFollowLevels();
    void refreshRestartsPhases();
    void patternWeights_data();
    void patternWeights();
    void clickWhileStopped();
    void clickWhileRunning_data();
    void clickWhileRunning();
    void tickLightDarkensAndNeverReports();
    void steadyChannelsDoNotRepaint();
};

void TestChannelFlasher::flashRatesFollowLevels()
{
    Console c;
    c.setLevels({1, 2, 20, 0, -2, 0, 0, 0});
    c.tick(84);

    QCOMPARE(c.reports.size(), 84);
    // First reports from the start positions (all dark, countdowns full).
    QCOMPARE(c.reports.mid(0, 6), (QList<int>{0, 1, 2, 3, 0, 1}));
    QCOMPARE(c.reports.at(20), 4);   // tick 21: channel 2 lights
    QCOMPARE(c.reports.at(21), 5);
    QCOMPARE(c.reports.at(40), 0);   // tick 41: channel 2 darkens
    // A channel of level N is dark for N ticks, then lit for N ticks.
    for (int t = 0; t < c.reports.size(); ++t) {
        const int r = c.reports.at(t);
        QCOMPARE(bool(r & 1), (t / 1) % 2 == 1);
        QCOMPARE(bool(r & 2), (t / 2) % 2 == 1);
        QCOMPARE(bool(r & 4), (t / 20) % 2 == 1);
        QCOMPARE(r & ~7, 0);   // levels 0 and -2 never lit
    }
}

void TestChannelFlasher::refreshRestartsPhases()
{
    Console c;
    c.setLevels({5, 5, 5, 5, 5, 5, 5, 5});
    c.tick(7);   // channels lit, countdowns 3
    QCOMPARE(c.reports.last(), 255);
    QCOMPARE(c.flasher.countdown(0), 3);

    c.faders.refreshLevels();   // every countdown back to the full level
    QCOMPARE(c.flasher.countdown(0), 5);
    c.reports.clear();
    c.tick(6);
    QCOMPARE(c.reports, (QList<int>{255, 255, 255, 255, 255, 0}));
}

void TestChannelFlasher::patternWeights_data()
{
    QTest::addColumn<QList<int>>("lit");
    QTest::addColumn<int>("pattern");
    QTest::newRow("all eight") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7} << 255;
    QTest::newRow("only channel 7") << QList<int>{7} << 128;
    QTest::newRow("only channel 0") << QList<int>{0} << 1;
    QTest::newRow("channels 1 and 6") << QList<int>{1, 6} << 66;
    QTest::newRow("none") << QList<int>{} << 0;
}

void TestChannelFlasher::patternWeights()
{
    QFETCH(QList<int>, lit);
    QFETCH(int, pattern);

    Console c;
    c.setLevels({20, 20, 20, 20, 20, 20, 20, 20});
    for (int i : lit)
        c.lamps.toggle(i);
    c.lamps.toggle(8);   // never part of the pattern
    c.tick();
    QCOMPARE(c.reports, QList<int>{pattern});
}

void TestChannelFlasher::clickWhileStopped()
{
    LampBank lamps;
    QSignalSpy changed(&lamps, &LampBank::lampChanged);
    lamps.toggle(3);
    QVERIFY(lamps.isLit(3));
    lamps.toggle(3);
    QVERIFY(!lamps.isLit(3));
    QCOMPARE(changed.count(), 2);
}

void TestChannelFlasher::clickWhileRunning_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("bit3");
    QTest::newRow("countdown still running") << 5 << true;
    QTest::newRow("countdown runs out at that tick") << 1 << false;
}

void TestChannelFlasher::clickWhileRunning()
{
    QFETCH(int, level);
    QFETCH(bool, bit3);

    Console c;
    c.setLevels({0, 0, 0, level, 0, 0, 0, 0});
    c.tick();   // channel 3 dark, countdown level - 1
    QCOMPARE(c.reports.last(), 0);
    c.lamps.toggle(3);
    c.tick();
    QCOMPARE(bool(c.reports.last() & 8), bit3);
    QCOMPARE(c.lamps.isLit(3), bit3);
}

void TestChannelFlasher::tickLightDarkensAndNeverReports()
{
    Console c;
    c.setLevels({20, 20, 20, 20, 20, 20, 20, 20});
    c.lamps.toggle(8);
    QVERIFY(c.lamps.isLit(8));
    c.tick();
    QVERIFY(!c.lamps.isLit(8));
    QCOMPARE(c.reports, QList<int>{0});
}

void TestChannelFlasher::steadyChannelsDoNotRepaint()
{
    // Channels at level 0 or below light and darken within one tick; the
    // indicators must not be told about it.
    Console c;
    c.setLevels({0, -2, 0, 0, 0, 0, 0, 20});
    QSignalSpy changed(&c.lamps, &LampBank::lampChanged);
    c.tick(20);
    QCOMPARE(changed.count(), 0);
    c.tick();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), 7);
    QCOMPARE(c.reports.last(), 128);
}

QTEST_GUILESS_MAIN(TestChannelFlasher)
#include "test_channelflasher.moc"
