#include <QTest>

#include "console/taptempo.h"

using jdl::TapTempo;
using Steps = TapTempo::StepsPerBeat;

Q_DECLARE_METATYPE(TapTempo::StepsPerBeat)

namespace {

constexpr qint64 kMs = 1'000'000;
// Taps start at an arbitrary steady-clock time, far from 0.
constexpr qint64 kStart = 123'456'789'000;

} // namespace

class TestTapTempo : public QObject
{
    Q_OBJECT
private slots:
    void tempoFromTaps_data();
    void tempoFromTaps();
    void periodFromTempo_data();
    void periodFromTempo();
    void resetForgetsTempo();
};

// Each row: the gaps in ms between successive taps (the first tap at
// kStart), the tempo then known (0: none) and the taps in the current count.
void TestTapTempo::tempoFromTaps_data()
{
    QTest::addColumn<QList<int>>("gapsMs");
    QTest::addColumn<double>("bpm");
    QTest::addColumn<int>("tapsInCount");

    QTest::newRow("one tap: no tempo") << QList<int>{} << 0.0 << 1;
    QTest::newRow("two taps") << QList<int>{500} << 120.0 << 2;
    QTest::newRow("eight steady taps") << QList<int>{500, 500, 500, 500, 500, 500, 500} << 120.0 << 8;
    QTest::newRow("irregular around 500") << QList<int>{480, 520, 500, 510, 490} << 120.0 << 6;
    QTest::newRow("even count: mean of the middle two") << QList<int>{400, 600} << 120.0 << 3;
    QTest::newRow("one late tap among regular ones") << QList<int>{500, 500, 1500, 500, 500} << 120.0 << 6;
    QTest::newRow("one early tap among regular ones") << QList<int>{500, 500, 200, 500} << 120.0 << 5;
    // Nine intervals: all of them would give a median of 1000 ms; only
    // the last eight taps (seven intervals: three of 1000, four of 500) count.
    QTest::newRow("only the last eight taps count")
        << QList<int>{1000, 1000, 1000, 1000, 1000, 500, 500, 500, 500} << 120.0 << 8;
    QTest::newRow("a pause of 2 s starts a new count") << QList<int>{500, 2000, 600} << 100.0 << 2;
    QTest::newRow("after a pause one tap keeps the old tempo") << QList<int>{500, 2500} << 120.0 << 1;
    QTest::newRow("just under 2 s is no pause") << QList<int>{1999} << 60000.0 / 1999 << 2;
    QTest::newRow("a bounce is no tap") << QList<int>{500, 30, 470} << 120.0 << 3;
    QTest::newRow("a tap at the same time is no tap") << QList<int>{600, 0} << 100.0 << 2;
    QTest::newRow("a tap before the last is no tap") << QList<int>{600, -300} << 100.0 << 2;
}

void TestTapTempo::tempoFromTaps()
{
    QFETCH(QList<int>, gapsMs);
    QFETCH(double, bpm);
    QFETCH(int, tapsInCount);

    TapTempo tempo;
    qint64 t = kStart;
    tempo.tap(t);
    for (int gap : gapsMs) {
        t += gap * kMs;
        tempo.tap(t);
    }
    QCOMPARE(tempo.hasTempo(), bpm > 0.0);
    QVERIFY2(qAbs(tempo.bpm() - bpm) < 1e-6, qPrintable(QString::number(tempo.bpm())));
    QCOMPARE(tempo.tapsInCount(), tapsInCount);
}

void TestTapTempo::periodFromTempo_data()
{
    QTest::addColumn<double>("bpm");
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<int>("periodMs");

    QTest::newRow("120, once a beat") << 120.0 << Steps::One << 500;
    QTest::newRow("120, twice a beat") << 120.0 << Steps::Two << 250;
    QTest::newRow("120, four times a beat") << 120.0 << Steps::Four << 125;
    QTest::newRow("90 rounds to the ms") << 90.0 << Steps::One << 667;
    QTest::newRow("600, four times a beat") << 600.0 << Steps::Four << 25;
    QTest::newRow("no tempo") << 0.0 << Steps::Four << 0;
    QTest::newRow("absurd tempo still at least 1 ms") << 1e9 << Steps::Four << 1;
}

void TestTapTempo::periodFromTempo()
{
    QFETCH(double, bpm);
    QFETCH(Steps, steps);
    QFETCH(int, periodMs);
    QCOMPARE(TapTempo::playerPeriodMs(bpm, steps), periodMs);
}

void TestTapTempo::resetForgetsTempo()
{
    TapTempo tempo;
    tempo.tap(kStart);
    QVERIFY(tempo.tap(kStart + 500 * kMs));
    QCOMPARE(tempo.playerPeriodMs(Steps::Two), 250);
    tempo.reset();
    QVERIFY(!tempo.hasTempo());
    QCOMPARE(tempo.tapsInCount(), 0);
    // The first tap after a reset starts a count; it sets nothing.
    QVERIFY(!tempo.tap(kStart + 600 * kMs));
    QVERIFY(tempo.tap(kStart + 1400 * kMs));
    QCOMPARE(tempo.bpm(), 75.0);
}

QTEST_APPLESS_MAIN(TestTapTempo)
#include "test_taptempo.moc"
