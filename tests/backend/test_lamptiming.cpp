// The lamps keep time whatever the window does: the lamp engine ticks on its
// own thread, so a GUI thread held up by a long handler does not hold up the
// reports the board receives.

#include "support/consolefixture.h"

#include "animation/animationbuttons.h"
#include "console/lampengine.h"
#include "core/steadyclock.h"

#include <QTimer>
#include <QtTest>

using namespace jdl;
using namespace jdl::e2e;

namespace {
constexpr qint64 kMs = 1'000'000;
} // namespace

class TestLampTiming : public QObject
{
    Q_OBJECT

private slots:
    void boardKeepsTimeWhileTheGuiIsBlocked_data();
    void boardKeepsTimeWhileTheGuiIsBlocked();
};

void TestLampTiming::boardKeepsTimeWhileTheGuiIsBlocked_data()
{
    QTest::addColumn<int>("animation");   // -1: the flasher
    QTest::addColumn<int>("periodMs");
    QTest::newRow("flasher, 10 ms") << -1 << 10;
    QTest::newRow("player \"Aller simple\", 20 ms") << 8 << 20;
}

void TestLampTiming::boardKeepsTimeWhileTheGuiIsBlocked()
{
    QFETCH(int, animation);
    QFETCH(int, periodMs);
    ConsoleFixture f;
    f.console->start();
    QVERIFY(f.plugBoard());
    QVERIFY(f.switchOnLinked());
    if (animation >= 0)
        f.console->show()->clickAnimationButton(animation);
    QTRY_VERIFY(f.board->reportsReceived() > 5);

    // A handler that keeps the GUI thread busy for 200 ms.
    const qint64 blockNs = 200 * kMs;
    qint64 from = 0;
    qint64 to = 0;
    QTimer::singleShot(0, f.console.get(), [&] {
        from = steadyClockNs();
        while (steadyClockNs() - from < blockNs) {
        }
        to = steadyClockNs();
    });
    QTRY_VERIFY(to != 0);

    // The reports the board received meanwhile, by the board's own clock.
    QList<qint64> times;
    for (const auto &entry : f.board->log()) {
        if (entry.report.size() > 2 && entry.report.at(1) == 1 && entry.timeNs >= from && entry.timeNs <= to)
            times << entry.timeNs;
    }
    const int expected = int(blockNs / (periodMs * kMs));
    QVERIFY2(times.size() >= expected - 2,
             qPrintable(QStringLiteral("%1 reports in 200 ms, %2 expected").arg(times.size()).arg(expected)));
    qint64 largest = times.first() - from;
    for (int i = 1; i < times.size(); ++i)
        largest = std::max(largest, times.at(i) - times.at(i - 1));
    largest = std::max(largest, to - times.last());
    // On time: no gap near the length of the block (as a GUI-thread timer
    // would leave): at most two and a half periods, even on a loaded test run.
    QVERIFY2(largest <= periodMs * kMs * 5 / 2,
             qPrintable(QStringLiteral("largest gap %1 ms").arg(double(largest) / kMs)));
}

QTEST_MAIN(TestLampTiming)
#include "test_lamptiming.moc"
