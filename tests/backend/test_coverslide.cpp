// The cover over the auxiliary controls and its lever, tick by tick.

#include "backend/coverslide.h"

#include <QSignalSpy>
#include <QtTest>

using namespace jdl;

namespace {

// Runs one slide step by step while it lasts; returns the number of steps.
template <typename Tick, typename Running>
int runWhile(Tick tick, Running running)
{
    int ticks = 0;
    // The cap of 10000 makes a slide that never stops end in a failed comparison of the count
    // instead of a hang.
    while (running() && ticks < 10000) {
        tick();
        ++ticks;
    }
    return ticks;
}

} // namespace

class TestCoverSlide : public QObject
{
    Q_OBJECT

private slots:
    void secondClickMidWayTurnsBack();
    void shrinksToItsEdgeAndGrowsBackExactly();
};

void TestCoverSlide::secondClickMidWayTurnsBack()
{
    CoverSlide cover;
    QSignalSpy lever(&cover, &CoverSlide::leverChanged);
    QSignalSpy heights(&cover, &CoverSlide::heightChanged);
    QCOMPARE(cover.height(), CoverSlide::kFullHeight);
    QCOMPARE(cover.leverState(), 0);

    cover.toggleAuxLever();
    QCOMPARE(cover.leverState(), 1);
    // The lever alone sets the direction; the height moves only when a step is called, so no timer
    // or event loop is needed here.
    QVERIFY(cover.shrinking());
    QVERIFY(!cover.growing());
    for (int i = 0; i < 100; ++i)
        cover.shrinkStep();
    // A step is 5, so 100 of them take 500 off the full height: 1875 - 500 = 1375.
    QCOMPARE(cover.height(), 1375);
    QCOMPARE(heights.count(), 100);
    QCOMPARE(heights.last().at(0).toInt(), 1375);

    cover.toggleAuxLever();
    QCOMPARE(cover.leverState(), 0);
    QVERIFY(!cover.shrinking());
    QVERIFY(cover.growing());
    cover.growStep();
    QCOMPARE(cover.height(), 1380);   // back up from where it was
    const int ticks = runWhile([&] { cover.growStep(); }, [&] { return cover.growing(); });
    QCOMPARE(cover.height(), CoverSlide::kFullHeight);
    // One growing step was already taken by hand, so (1875 - 1380) / 5 = 99 remain, not 100.
    QCOMPARE(ticks, 99);
    QVERIFY(!cover.growing());

    // Counted after the slide has ended: one signal per toggle, and none from the steps or from
    // reaching full height.
    QCOMPARE(lever.count(), 2);
    QCOMPARE(lever.at(0).at(0).toInt(), 1);
    QCOMPARE(lever.at(1).at(0).toInt(), 0);
}

void TestCoverSlide::shrinksToItsEdgeAndGrowsBackExactly()
{
    CoverSlide cover;
    cover.toggleAuxLever();
    const int down = runWhile([&] { cover.shrinkStep(); }, [&] { return cover.shrinking(); });
    QVERIFY2(cover.height() >= 15 && cover.height() <= 20, qPrintable(QString::number(cover.height())));
    // The division drops any remainder, so this alone would not show an uneven last step; the
    // exact return to full height below does.
    QCOMPARE(down, (CoverSlide::kFullHeight - cover.height()) / CoverSlide::kStep);
    const int settled = cover.height();
    cover.shrinkStep();   // a late tick changes nothing
    QCOMPARE(cover.height(), settled);

    cover.toggleAuxLever();
    const int up = runWhile([&] { cover.growStep(); }, [&] { return cover.growing(); });
    QCOMPARE(cover.height(), CoverSlide::kFullHeight);
    // Equal counts also show that the late tick left nothing extra to climb.
    QCOMPARE(up, down);
}

QTEST_GUILESS_MAIN(TestCoverSlide)
#include "test_coverslide.moc"
