// The cover over the auxiliary controls and its lever, tick by tick.

#include "backend/coverslide.h"

#include <QSignalSpy>
#include <QtTest>

using namespace jdl;

namespace {

// Runs one timer's ticks by hand while it stays enabled; returns the count.
template <typename Tick, typename Running>
int runWhile(Tick tick, Running running)
{
    int ticks = 0;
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

    cover.Image2_Click();
    QCOMPARE(cover.leverState(), 1);
    QVERIFY(cover.shrinking());
    QVERIFY(!cover.growing());
    for (int i = 0; i < 100; ++i)
        cover.Timer5_Timer();
    QCOMPARE(cover.height(), 1375);
    QCOMPARE(heights.count(), 100);
    QCOMPARE(heights.last().at(0).toInt(), 1375);

    cover.Image2_Click();
    QCOMPARE(cover.leverState(), 0);
    QVERIFY(!cover.shrinking());
    QVERIFY(cover.growing());
    cover.Timer6_Timer();
    QCOMPARE(cover.height(), 1380);   // back up from where it was
    const int ticks = runWhile([&] { cover.Timer6_Timer(); }, [&] { return cover.growing(); });
    QCOMPARE(cover.height(), CoverSlide::kFullHeight);
    QCOMPARE(ticks, 99);
    QVERIFY(!cover.growing());

    QCOMPARE(lever.count(), 2);
    QCOMPARE(lever.at(0).at(0).toInt(), 1);
    QCOMPARE(lever.at(1).at(0).toInt(), 0);
}

void TestCoverSlide::shrinksToItsEdgeAndGrowsBackExactly()
{
    CoverSlide cover;
    cover.Image2_Click();
    const int down = runWhile([&] { cover.Timer5_Timer(); }, [&] { return cover.shrinking(); });
    QVERIFY2(cover.height() >= 15 && cover.height() <= 20, qPrintable(QString::number(cover.height())));
    QCOMPARE(down, (CoverSlide::kFullHeight - cover.height()) / CoverSlide::kStep);
    const int settled = cover.height();
    cover.Timer5_Timer();   // a late tick changes nothing
    QCOMPARE(cover.height(), settled);

    cover.Image2_Click();
    const int up = runWhile([&] { cover.Timer6_Timer(); }, [&] { return cover.growing(); });
    QCOMPARE(cover.height(), CoverSlide::kFullHeight);
    QCOMPARE(up, down);
}

QTEST_GUILESS_MAIN(TestCoverSlide)
#include "test_coverslide.moc"
