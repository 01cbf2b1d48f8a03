// The lamps keep time whatever the window does: the lamp engine ticks on its
// own thread, so a GUI thread held up by a long handler does not hold up the
// reports the board receives.

#include "support/consolefixture.h"

#include "animation/animationbuttons.h"
#include "console/lampengine.h"
#include "core/steadyclock.h"

#include "device/lampoutput.h"

#include <QTimer>
#include <QtTest>

#include <mutex>

using namespace jdl;
using namespace jdl::e2e;

namespace {
constexpr qint64 kMs = 1'000'000;

// Every pattern the engine hands to its outputs, as the engine's thread
// hands it (no writer in between replaces one by a newer one).
class RecordingOutput : public LampOutput
{
public:
    void sendPattern(quint8 pattern) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_patterns.append(pattern);
    }
    bool isPresent() const override { return true; }
    QString name() const override { return QStringLiteral("enregistreur"); }
    QList<int> patterns() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_patterns;
    }
    int last() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_patterns.isEmpty() ? -1 : m_patterns.last();
    }

private:
    mutable std::mutex m_mutex;
    QList<int> m_patterns;
};

bool isPowerOfTwo(int value) { return value > 0 && (value & (value - 1)) == 0; }
} // namespace

class TestLampTiming : public QObject
{
    Q_OBJECT

private slots:
    void boardKeepsTimeWhileTheGuiIsBlocked_data();
    void boardKeepsTimeWhileTheGuiIsBlocked();
    void userAnimationStartsWithItsOwnTable();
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

// Two user animations of constant values, each reached from "Aller simple"
// (whose patterns are powers of two) while the player runs on the engine's
// thread at its fastest: the first pattern after a switch is the new file's,
// never one from the table of the file played before.
void TestLampTiming::userAnimationStartsWithItsOwnTable()
{
    RecordingOutput recorder;   // outlives the console's engine
    ConsoleFixture f;
    QStringList first(200, QStringLiteral("201"));
    QStringList second(200, QStringLiteral("233"));
    first << QStringLiteral("END");
    second << QStringLiteral("END");
    writeLines(f.file(QStringLiteral("animation1.txt")), first);
    writeLines(f.file(QStringLiteral("animation2.txt")), second);
    f.console->start();
    QVERIFY(f.plugBoard());
    QVERIFY(f.switchOnLinked());
    f.parts->engine().addOutput(&recorder);
    f.parts->driver().setPlayerPeriod(1);

    struct Click { int button; int value; };   // value 0: a power of two
    const Click round[] = {{AnimationButtons::OneWay, 0}, {AnimationButtons::Animation1, 201},
                           {AnimationButtons::OneWay, 0}, {AnimationButtons::Animation2, 233}};
    constexpr int kSwitches = 300;
    for (int i = 0; i < kSwitches; ++i) {
        const Click &click = round[i % 4];
        f.console->show()->clickAnimationButton(click.button);
        // The next switch waits until this one shows.
        QVERIFY2(QTest::qWaitFor([&] {
                     const int last = recorder.last();
                     return click.value ? last == click.value : isPowerOfTwo(last);
                 }, 3000),
                 qPrintable(QStringLiteral("switch %1 never showed").arg(i)));
    }

    // Between two runs of "Aller simple", one file's value only.
    int runValue = -1;
    int stale = 0;
    for (const int pattern : recorder.patterns()) {
        if (isPowerOfTwo(pattern)) {
            runValue = -1;
        } else if (runValue == -1) {
            runValue = pattern;
        } else if (pattern != runValue) {
            ++stale;
            runValue = pattern;
        }
    }
    QCOMPARE(stale, 0);
}

QTEST_MAIN(TestLampTiming)
#include "test_lamptiming.moc"
