/*
 * Pins down how a bank of nine knobs turns clicks and pointer drags into knob tops, and tops into
 * levels, countdowns, gauge values and a player period. Clicks and the group selector decide which
 * knob is selected and which groups follow; a drag then moves those knobs and refreshes the levels
 * of the whole bank. Tops grow downwards, so a lower knob has a higher level. Each row builds its
 * own FaderBank, so no state passes from one to the next, and tests that place a knob directly
 * follow up with a drag or a refresh before they read levels.
 */
#include <QSignalSpy>
#include <QTest>

#include "console/faderbank.h"
#include "core/deskgeometry.h"

using jdl::FaderBank;
using Picture = FaderBank::KnobPicture;
using Button = FaderBank::Button;

namespace {

// Snapshots the whole bank, so that one comparison also catches a knob that moved when it should
// have stayed put.
QList<int> tops(const FaderBank &bank)
{
    QList<int> out;
    for (int k = 0; k < FaderBank::kCount; ++k)
        out << bank.knobTop(k);
    return out;
}

// Indexes come out in ascending order, so expected lists must be ascending too. Only the On
// picture counts here; tests that need the rest to be exactly Off check that separately.
QList<int> litKnobs(const FaderBank &bank)
{
    QList<int> out;
    for (int k = 0; k < FaderBank::kCount; ++k)
        if (bank.knobPicture(k) == Picture::On)
            out << k;
    return out;
}

// Tops of a fresh bank, restated here rather than read from it. Many expected lists below repeat
// these numbers for knobs that must not move, so a changed start position has to be carried into
// them as well.
const QList<int> kStart = {2460, 1770, 1860, 1950, 1860, 2580, 2070, 2640, 1920};
const QList<int> kStartLevels = {15, 9, 9, 10, 9, 16, 11, 16, 10};

} // namespace

class TestFaderBank : public QObject
{
    Q_OBJECT
private slots:
    void firstMoveBeforeAnyClick_data();
    void firstMoveBeforeAnyClick();
    void selectedKnobFollowsPointer_data();
    void selectedKnobFollowsPointer();
    void movesOutsideTravelAreIgnored_data();
    void movesOutsideTravelAreIgnored();
    void groupsFollowTheirReferenceKnob_data();
    void groupsFollowTheirReferenceKnob();
    void knobClick_data();
    void knobClick();
    void rightClickHandsPointerToGeneralFader();
    void panelClick_data();
    void panelClick();
    void groupSelectorClick_data();
    void groupSelectorClick();
    void stripRestoresOrdinaryPointer();
    void levelsOutsideGaugeRangeKeepGauge();
    void playerPeriodFollowsGeneralFader_data();
    void playerPeriodFollowsGeneralFader();
};

// Knob 0 is selected without any click, and its column runs from 900 to 1395 with both edges
// excluded. At 901 the knob follows the pointer to 2000; at exactly 900 it stays at 2460.
void TestFaderBank::firstMoveBeforeAnyClick_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("knob0Top");
    QTest::newRow("inside knob 0's column") << 1000.0 << 2000;
    QTest::newRow("just inside the left edge") << 901.0 << 2000;
    QTest::newRow("on the left edge") << 900.0 << 2460;
    QTest::newRow("on the right edge") << 1395.0 << 2460;
    QTest::newRow("another column") << 5200.0 << 2460;
}

void TestFaderBank::firstMoveBeforeAnyClick()
{
    QFETCH(double, x);
    QFETCH(int, knob0Top);

    FaderBank bank;
    QCOMPARE(tops(bank), kStart);
    // A fresh bank reports level 0 for each knob whatever its top implies; real levels appear with
    // the first accepted move.
    for (int j = 0; j < FaderBank::kCount; ++j)
        QCOMPARE(bank.level(j), 0);
    QSignalSpy period(&bank, &FaderBank::playerPeriodRequested);

    bank.dragPointer(x, 2000);

    QList<int> expected = kStart;
    expected[0] = knob0Top;
    QCOMPARE(tops(bank), expected);
    // The refresh covers unmoved knobs too. Knob 0 left at 2460 gets level 15 and gauge 5; moved
    // to 2000 it gets level 11 and gauge 9.
    for (int j = 0; j < FaderBank::kCount; ++j) {
        const int level = jdl::desk::levelForTop(expected[j]);
        QCOMPARE(bank.level(j), level);
        QCOMPARE(bank.countdown(j), level);
        QCOMPARE(bank.gaugeValue(j), 20 - level);
    }
    // The period goes out even when no knob moved. Knob 8 rests at 1920, which is level 10, and 10
    // times 15 gives 150.
    QCOMPARE(period.count(), 1);
    QCOMPARE(period.at(0).at(0).toInt(), 150);
}

// A pointer at or above the knob's top becomes the new top. A pointer below it puts the top 315
// higher than the pointer, at most 3075: 2900 gives 2585. Hence the jump between two neighbouring
// rows, where 2460 stays 2460 but 2461 gives 2146.
void TestFaderBank::selectedKnobFollowsPointer_data()
{
    QTest::addColumn<double>("y");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("level");
    QTest::newRow("below the knob") << 2900.0 << 2585 << 16;
    QTest::newRow("above the knob") << 2000.0 << 2000 << 11;
    QTest::newRow("exactly at the top") << 2460.0 << 2460 << 15;
    QTest::newRow("just below the top") << 2461.0 << 2146 << 12;
    QTest::newRow("clamped zone") << 3500.0 << 3075 << 20;
    // 3590 less 315 would be 3275, so the 3075 cap decides the result.
    QTest::newRow("lowest accepted") << 3590.0 << 3075 << 20;
    QTest::newRow("highest accepted") << 920.0 << 920 << 1;
}

void TestFaderBank::selectedKnobFollowsPointer()
{
    QFETCH(double, y);
    QFETCH(int, top);
    QFETCH(int, level);

    FaderBank bank;
    bank.pressKnob(0, Button::Left);
    bank.dragPointer(1100, y);

    QCOMPARE(bank.knobTop(0), top);
    QCOMPARE(bank.level(0), level);
    QCOMPARE(bank.gaugeValue(0), 20 - level);
    QList<int> others = kStart.mid(1);
    QCOMPARE(tops(bank).mid(1), others);
}

// Accepted y runs from 920 to 3590 inclusive. The half-unit rows require the test to be made on
// the unrounded value: truncating 3590.5 or rounding 919.5 first would let the move through.
void TestFaderBank::movesOutsideTravelAreIgnored_data()
{
    QTest::addColumn<double>("y");
    QTest::newRow("below the travel") << 3600.0;
    QTest::newRow("just below") << 3590.5;
    QTest::newRow("above the travel") << 900.0;
    QTest::newRow("just above") << 919.5;
}

void TestFaderBank::movesOutsideTravelAreIgnored()
{
    QFETCH(double, y);

    FaderBank bank;
    // The order matters: selecting a group also changes the selected knob, while a left click
    // leaves the group alone. This way knob 0 and both groups would all be free to move if the
    // bank accepted the y.
    bank.selectFaderGroup(3);
    bank.pressKnob(0, Button::Left);
    QSignalSpy moved(&bank, &FaderBank::knobMoved);
    QSignalSpy refreshed(&bank, &FaderBank::levelsRefreshed);
    QSignalSpy period(&bank, &FaderBank::playerPeriodRequested);

    bank.dragPointer(1100, y);

    QCOMPARE(tops(bank), kStart);
    QCOMPARE(moved.count(), 0);
    QCOMPARE(refreshed.count(), 0);
    QCOMPARE(period.count(), 0);
    // Still the initial 0, not the 15 that top 2460 stands for, so an ignored move does not
    // refresh levels either.
    QCOMPARE(bank.level(0), 0);
}

void TestFaderBank::groupsFollowTheirReferenceKnob_data()
{
    QTest::addColumn<int>("knob1Top");   // knob 1 moved alone beforehand
    QTest::addColumn<int>("group");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<QList<int>>("expected");

    QTest::newRow("even group, outside knob 1")
        << 1770 << 1 << 100.0 << 1500.0
        << QList<int>{1500, 1770, 1500, 1950, 1500, 2580, 1500, 2640, 1920};
    // Selector position 1 selects knob 1, which is outside the even group. It joins the move only
    // because x lies in its column; in the row above it stays at 1770.
    QTest::newRow("even group, selection knob 1 in its column")
        << 1770 << 1 << 2000.0 << 1500.0
        << QList<int>{1500, 1500, 1500, 1950, 1500, 2580, 1500, 2640, 1920};
    // Knob 1 at 1770 is above the pointer, so the odd knobs go to 3000 less 315, which is 2685.
    // Knob 2 is the selected one here but stays, as x is outside its column.
    QTest::newRow("odd group pushed down by reference knob 1")
        << 1770 << 2 << 100.0 << 3000.0
        << QList<int>{2460, 2685, 1860, 2685, 1860, 2685, 2070, 2685, 1920};
    // The groups decide separately. Knob 1 at 2685 is below the pointer, so the odd group moves up
    // to 2500: knobs 5 and 7 rise, while knob 3 at 1950 is already higher and stays. The even
    // knobs take 2500 less 315, which is 2185.
    QTest::newRow("both groups, knob 1 moved alone first")
        << 2685 << 3 << 100.0 << 2500.0
        << QList<int>{2185, 2500, 2185, 1950, 2185, 2500, 2185, 2500, 1920};
}

void TestFaderBank::groupsFollowTheirReferenceKnob()
{
    QFETCH(int, knob1Top);
    QFETCH(int, group);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(QList<int>, expected);

    FaderBank bank;
    bank.setKnobTop(1, knob1Top);
    bank.selectFaderGroup(group);
    bank.dragPointer(x, y);
    QCOMPARE(tops(bank), expected);
}

void TestFaderBank::knobClick_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<Button>("button");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QList<int>>("onKnobs");
    QTest::addColumn<bool>("upArrow");
    QTest::addColumn<int>("group");

    // Before each click the group selection is at 1: knob 1 selected, knobs 0, 2, 4, 6 marked.
    const QList<int> even{0, 2, 4, 6};
    QTest::newRow("left on 3") << 3 << Button::Left << 3 << QList<int>{3} << true << 1;
    QTest::newRow("middle on 5") << 5 << Button::Middle << 5 << QList<int>{5} << true << 1;
    QTest::newRow("left on 8") << 8 << Button::Left << 8 << QList<int>{8} << true << 1;
    // A right click on a knob other than 8 selects knob 8 and drops the group to 0, yet leaves
    // pictures and pointer as they were, so the marked knobs no longer show what is selected.
    QTest::newRow("right on 3") << 3 << Button::Right << 8 << even << false << 0;
    QTest::newRow("right on 0") << 0 << Button::Right << 8 << even << false << 0;
    // Knob 8 is the exception: it gets the picture and the arrow, but the selection reads 1 and
    // the group survives.
    QTest::newRow("right on 8") << 8 << Button::Right << 1 << QList<int>{8} << true << 1;
}

void TestFaderBank::knobClick()
{
    QFETCH(int, index);
    QFETCH(Button, button);
    QFETCH(int, selected);
    QFETCH(QList<int>, onKnobs);
    QFETCH(bool, upArrow);
    QFETCH(int, group);

    FaderBank bank;
    bank.selectFaderGroup(1);
    QSignalSpy groupSpy(&bank, &FaderBank::groupSelectionChanged);

    bank.pressKnob(index, button);

    QCOMPARE(bank.selectedKnob(), selected);
    QCOMPARE(litKnobs(bank), onKnobs);
    for (int k = 0; k < FaderBank::kCount; ++k)
        if (!onKnobs.contains(k))
            QCOMPARE(bank.knobPicture(k), Picture::Off);
    QCOMPARE(bank.upArrowPointer(), upArrow);
    QCOMPARE(bank.groupSelection(), group);
    // The signal is expected only when the group value really changes, here from 1 to 0.
    QCOMPARE(groupSpy.count(), group == 1 ? 0 : 1);
}

void TestFaderBank::rightClickHandsPointerToGeneralFader()
{
    FaderBank bank;
    bank.pressKnob(3, Button::Left);
    bank.pressKnob(3, Button::Right);
    QCOMPARE(bank.knobPicture(3), Picture::On);   // keeps its picture
    QVERIFY(bank.upArrowPointer());
    QCOMPARE(bank.selectedKnob(), 8);

    // Knob 3's column no longer moves anything; knob 8's does, edges excluded.
    bank.dragPointer(4300, 1000);
    QCOMPARE(tops(bank), kStart);
    bank.dragPointer(9210, 1000);
    bank.dragPointer(9705, 1000);
    QCOMPARE(tops(bank), kStart);
    bank.dragPointer(9300, 3000);
    // The top was 1920, above the pointer, so the 315 offset applies: 3000 gives 2685.
    QCOMPARE(bank.knobTop(8), 2685);
    QCOMPARE(tops(bank).mid(0, 8), kStart.mid(0, 8));
}

void TestFaderBank::panelClick_data()
{
    QTest::addColumn<Button>("button");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("group");
    QTest::newRow("right") << Button::Right << 8 << 0;
    QTest::newRow("left") << Button::Left << 2 << 2;
    QTest::newRow("middle") << Button::Middle << 2 << 2;
}

void TestFaderBank::panelClick()
{
    QFETCH(Button, button);
    QFETCH(int, selected);
    QFETCH(int, group);

    FaderBank bank;
    bank.selectFaderGroup(2);
    // Taken before the click, because no button on the panel may alter the pictures, not even the
    // right one that changes the selection.
    const QList<int> marked = litKnobs(bank);

    bank.pressPanel(button);

    QCOMPARE(bank.selectedKnob(), selected);
    QCOMPARE(bank.groupSelection(), group);
    QCOMPARE(litKnobs(bank), marked);
}

// Positions 1 and 2 select a knob from the opposite group, so selected and marked knobs differ.
// Position 0 clears all pictures, including that of knob 5, although knob 5 stays selected.
void TestFaderBank::groupSelectorClick_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QList<int>>("onKnobs");
    QTest::newRow("0 keeps the selection") << 0 << 5 << QList<int>{};
    QTest::newRow("1 even") << 1 << 1 << QList<int>{0, 2, 4, 6};
    QTest::newRow("2 odd") << 2 << 2 << QList<int>{1, 3, 5, 7};
    QTest::newRow("3 both") << 3 << 1 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7};
}

void TestFaderBank::groupSelectorClick()
{
    QFETCH(int, position);
    QFETCH(int, selected);
    QFETCH(QList<int>, onKnobs);

    FaderBank bank;
    bank.pressKnob(5, Button::Left);
    bank.selectFaderGroup(position);

    QCOMPARE(bank.groupSelection(), position);
    QCOMPARE(bank.selectedKnob(), selected);
    QCOMPARE(litKnobs(bank), onKnobs);
    for (int k = 0; k < FaderBank::kCount; ++k)
        if (!onKnobs.contains(k))
            QCOMPARE(bank.knobPicture(k), Picture::Off);
}

void TestFaderBank::stripRestoresOrdinaryPointer()
{
    FaderBank bank;
    QSignalSpy pointer(&bank, &FaderBank::pointerChanged);
    bank.pressKnob(2, Button::Left);
    bank.restorePointer();
    QVERIFY(!bank.upArrowPointer());
    QCOMPARE(pointer.count(), 2);
    QCOMPARE(pointer.at(0).at(0).toBool(), true);
    QCOMPARE(pointer.at(1).at(0).toBool(), false);
}

void TestFaderBank::levelsOutsideGaugeRangeKeepGauge()
{
    FaderBank bank;
    // Settles all gauges first, so that the later refresh signals nothing for knobs that did not
    // move. Level 9 gives the 11 checked next.
    bank.refreshLevels();
    QCOMPARE(bank.gaugeValue(1), 11);
    QCOMPARE(bank.gaugeValue(2), 11);
    QSignalSpy gauges(&bank, &FaderBank::gaugeChanged);

    bank.setKnobTop(0, 780);    // level 0
    // Level -2 would need gauge 22 and level 21 would need -1, both outside 0 to 20, so those
    // gauges keep their last value while level and countdown take the new one.
    bank.setKnobTop(1, 605);    // level -2
    bank.setKnobTop(2, 3090);   // level 21
    bank.refreshLevels();

    QCOMPARE(bank.level(0), 0);
    QCOMPARE(bank.gaugeValue(0), 20);
    QCOMPARE(bank.level(1), -2);
    QCOMPARE(bank.countdown(1), -2);
    QCOMPARE(bank.gaugeValue(1), 11);
    QCOMPARE(bank.level(2), 21);
    QCOMPARE(bank.countdown(2), 21);
    QCOMPARE(bank.gaugeValue(2), 11);
    QCOMPARE(gauges.count(), 1);   // only gauge 0 changed
}

// The period is 15 times knob 8's level and is not held at zero: level -2 gives -30.
void TestFaderBank::playerPeriodFollowsGeneralFader_data()
{
    QTest::addColumn<int>("knob8Top");
    QTest::addColumn<int>("period");
    QTest::newRow("level 10") << 1920 << 150;
    QTest::newRow("level 20") << 3075 << 300;
    QTest::newRow("level 0") << 780 << 0;
    QTest::newRow("level -2") << 605 << -30;
}

void TestFaderBank::playerPeriodFollowsGeneralFader()
{
    QFETCH(int, knob8Top);
    QFETCH(int, period);

    FaderBank bank;
    bank.setKnobTop(8, knob8Top);
    QSignalSpy spy(&bank, &FaderBank::playerPeriodRequested);
    // Neither x is in the column of knob 0, the selected one. The repeated, unchanged period must
    // still be sent for each accepted move.
    bank.dragPointer(5200, 1500);   // moves nothing
    bank.dragPointer(6000, 3000);
    QCOMPARE(spy.count(), 2);
    for (const QList<QVariant> &args : spy)
        QCOMPARE(args.at(0).toInt(), period);
}

QTEST_GUILESS_MAIN(TestFaderBank)
#include "test_faderbank.moc"
