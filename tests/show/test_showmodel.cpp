// The show's model: the grid and its snapping, blocks in musical time that
// follow the grid, and what the lamps are at a song position.
#include "show/showdocument.h"

#include "animation/animationplayer.h"
#include "animation/animationstate.h"
#include "console/lampbank.h"

#include <QtTest>

#include <atomic>
#include <cstdlib>
#include <new>

using namespace jdl;

// Every allocation of this test program is counted, to show what the lamps
// at a song position cost.
static std::atomic<long> allocations{0};

void *operator new(std::size_t size)
{
    ++allocations;
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace {

// Beats every half second from 1 s, the fourth one late (moved by hand).
ShowGrid unevenGrid()
{
    ShowGrid grid;
    grid.beats = {1.0, 1.5, 2.0, 2.6, 3.0, 3.5, 4.0, 4.5, 5.0};
    grid.moved = QVector<bool>(grid.beats.size(), false);
    grid.firstDownbeat = 1;   // a one-beat upbeat
    return grid;
}

ShowDocument show(const QByteArray &body)
{
    ShowDocument doc;
    doc.setBytes("jeu-de-lumiere spectacle 1\ntemps=0 0.5 1 1.5 2 2.5 3 3.5 4 4.5 5 5.5 6\n" + body);
    if (!doc.isValid())
        qWarning() << doc.error();
    return doc;
}

} // namespace

class TestShowModel : public QObject
{
    Q_OBJECT
private slots:
    void gridPositions();
    void snapping_data();
    void snapping();
    void musicalBlocksFollowTheGrid();
    void overlapsAndGaps_data();
    void overlapsAndGaps();
    void animationsStepOnTheBeats();
    void animationsMatchThePlayer();
    void userAnimationPlaysItsFile();
    void lampsAtAllocatesNothing();
};

void TestShowModel::gridPositions()
{
    const ShowGrid grid = unevenGrid();
    QCOMPARE(grid.timeAtBeat(3), 2.6);
    QCOMPARE(grid.timeAtBeat(2.5), 2.3);
    QCOMPARE(grid.beatAt(2.3), 2.5);
    QCOMPARE(grid.beatAt(2.6), 3.0);
    // Outside the beats the nearest interval goes on.
    QCOMPARE(grid.timeAtBeat(-2), 0.0);
    QCOMPARE(grid.beatAt(6.0), 10.0);
    QCOMPARE(ShowGrid().timeAtBeat(3), 1.5);   // no beats: 120 a minute from 0
    int bar = 0;
    double beat = 0;
    grid.barPosition(6.5, &bar, &beat);
    QCOMPARE(bar, 2);
    QCOMPARE(beat, 2.5);
    QCOMPARE(grid.beatOfBarPosition(2, 2.5), 6.5);
    grid.barPosition(0, &bar, &beat);   // the upbeat
    QCOMPARE(bar, 0);
    QCOMPARE(beat, 4.0);

    ShowGrid moved = grid;
    QVERIFY(!moved.moveBeat(3, 2.0));   // not past its neighbour
    QVERIFY(moved.moveBeat(3, 2.5));
    QCOMPARE(moved.beats[3], 2.5);
    QVERIFY(moved.moved[3]);
}

void TestShowModel::snapping_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("at");
    QTest::addColumn<double>("expected");
    const auto row = [](const char *name, ShowSnap mode, double at, double expected) {
        QTest::newRow(name) << int(mode) << at << expected;
    };
    row("none", ShowSnap::None, 2.37, 2.37);
    row("beat down", ShowSnap::Beat, 2.2, 2.0);
    row("beat up to moved mark", ShowSnap::Beat, 2.45, 2.6);
    row("half beat, uneven", ShowSnap::HalfBeat, 2.25, 2.3);
    row("quarter beat", ShowSnap::QuarterBeat, 1.13, 1.125);
    row("bar from upbeat", ShowSnap::Bar, 2.9, 3.5);   // bars start on beats 1, 5: 1.5 s, 3.5 s
    row("bar before first", ShowSnap::Bar, 0.2, -0.5);
    row("onset nearest", ShowSnap::Onset, 2.2, 2.31);
    row("onset first", ShowSnap::Onset, 0.1, 1.07);
    row("onset last", ShowSnap::Onset, 9.0, 4.9);
}

void TestShowModel::snapping()
{
    QFETCH(int, mode);
    QFETCH(double, at);
    QFETCH(double, expected);
    const QVector<double> onsets = {1.07, 2.31, 2.0 + 0.0, 4.9};
    QVector<double> sorted = onsets;
    std::sort(sorted.begin(), sorted.end());
    const double got = unevenGrid().snap(at, ShowSnap(mode), sorted);
    QVERIFY2(qAbs(got - expected) < 1e-9, qPrintable(QStringLiteral("%1 != %2").arg(got).arg(expected)));
    QVERIFY(unevenGrid().snap(2.2, ShowSnap::Onset, {}) == 2.2);   // no onsets: no pull
}

void TestShowModel::musicalBlocksFollowTheGrid()
{
    ShowDocument doc = show("bloc=1:3 2t flash\nbloc=2s 1s motif 7\n");
    QCOMPARE(doc.blocks()[0].beginSeconds(doc.grid()), 1.0);
    QCOMPARE(doc.blocks()[0].endSeconds(doc.grid()), 2.0);
    const ShowAnimations animations;

    ShowGrid grid = doc.grid();
    grid.shift(0.75);
    grid.stretch(2.0, 0.75);   // beats every second from 0.75 s
    doc.setGrid(grid);
    QVERIFY(doc.isValid());
    // The musical block is still on beats 2..4; the absolute one stayed.
    QCOMPARE(doc.blocks()[0].beginSeconds(doc.grid()), 2.75);
    QCOMPARE(doc.blocks()[0].endSeconds(doc.grid()), 4.75);
    QCOMPARE(doc.blocks()[1].beginSeconds(doc.grid()), 2.0);
    QCOMPARE(doc.blocks()[1].endSeconds(doc.grid()), 3.0);
    // The flash starts later, so it wins from 2.75 s on.
    QCOMPARE(doc.lampsAt(2.5, animations).pattern, quint8(7));
    QCOMPARE(doc.lampsAt(2.8, animations).pattern, quint8(255));
    QCOMPARE(doc.lampsAt(4.8, animations).pattern, quint8(0));
    QVERIFY(doc.bytes().contains("bloc=1:3 2t flash\n"));
}

void TestShowModel::overlapsAndGaps_data()
{
    QTest::addColumn<QByteArray>("blocks");
    QTest::addColumn<double>("at");
    QTest::addColumn<int>("block");
    QTest::addColumn<int>("pattern");
    const QByteArray nested = "bloc=0s 10s motif 1\nbloc=2s 2s motif 2\nbloc=3s 5s motif 3\n";
    QTest::newRow("before any block: dark") << nested << -1.0 << -1 << 0;
    QTest::newRow("first alone") << nested << 1.0 << 0 << 1;
    QTest::newRow("start is inside") << nested << 2.0 << 1 << 2;
    QTest::newRow("later start wins") << nested << 3.5 << 2 << 3;
    QTest::newRow("after inner ends") << nested << 9.0 << 0 << 1;
    QTest::newRow("end is outside") << nested << 10.0 << -1 << 0;
    const QByteArray apart = "bloc=0s 1s motif 9\nbloc=2s 1s bureau\nbloc=4s 1s séquence a.txt\n";
    QTest::newRow("gap is dark") << apart << 1.5 << -1 << 0;
    QTest::newRow("desk") << apart << 2.5 << 1 << 0;
    QTest::newRow("sequence") << apart << 4.5 << 2 << 0;
    // Same start: the later line wins; an earlier-starting later line does not.
    const QByteArray ties = "bloc=1s 4s motif 5\nbloc=1s 2s motif 6\nbloc=0s 6s motif 4\n";
    QTest::newRow("same start, later line") << ties << 1.5 << 1 << 6;
    QTest::newRow("earlier start loses") << ties << 3.5 << 0 << 5;
    QTest::newRow("long one after") << ties << 5.5 << 2 << 4;
    const QByteArray blacks = "bloc=0s 4s flash\nbloc=1:3 1t noir\n";
    QTest::newRow("blackout in flash") << blacks << 1.2 << 1 << 0;
    QTest::newRow("flash") << blacks << 1.6 << 0 << 255;
}

void TestShowModel::overlapsAndGaps()
{
    QFETCH(QByteArray, blocks);
    QFETCH(double, at);
    QFETCH(int, block);
    QFETCH(int, pattern);
    const ShowDocument doc = show(blocks);
    QVERIFY(doc.isValid());
    const ShowLamps lamps = doc.lampsAt(at, ShowAnimations());
    QCOMPARE(lamps.block, block);
    QCOMPARE(int(lamps.pattern), pattern);
    const ShowBlockKind kind = block >= 0 ? doc.blocks()[block].kind : ShowBlockKind::Blackout;
    QCOMPARE(lamps.source == ShowLamps::Source::Desk, kind == ShowBlockKind::Desk);
    QCOMPARE(lamps.source == ShowLamps::Source::Sequence, kind == ShowBlockKind::Sequence);
}

void TestShowModel::animationsStepOnTheBeats()
{
    // Inside-out is 0x18 0x24 0x42 0x81: a step each beat from bar 1, two
    // steps a beat from 4 s, at its own period from 5 s.
    ShowDocument doc = show("bloc=1:1 4t animation interieur-exterieur\n"
                            "bloc=4s 1s animation interieur-exterieur pas=2\n"
                            "bloc=5s 1s animation interieur-exterieur période=0.1s\n");
    const ShowAnimations animations;
    struct Case { double at; int pattern; };
    const Case cases[] = {
        {0.0, 0x18}, {0.49, 0x18}, {0.5, 0x24}, {1.0, 0x42}, {1.5, 0x81}, {1.99, 0x81}, {2.0, 0},
        {4.0, 0x18}, {4.25, 0x24}, {4.5, 0x42}, {4.75, 0x81},
        {5.0, 0x18}, {5.1, 0x24}, {5.35, 0x81}, {5.4, 0x18},
    };
    for (const Case &c : cases)
        QVERIFY2(doc.lampsAt(c.at, animations).pattern == c.pattern, qPrintable(QString::number(c.at)));

    // Stretched, the steps stay on the beats.
    ShowGrid grid = doc.grid();
    grid.stretch(2, 0);
    doc.setGrid(grid);
    QCOMPARE(doc.lampsAt(0.99, animations).pattern, quint8(0x18));
    QCOMPARE(doc.lampsAt(1.0, animations).pattern, quint8(0x24));
}

void TestShowModel::animationsMatchThePlayer()
{
    // Every built-in animation plays in a show what the console's player
    // plays from a fresh start, loops included.
    const ShowAnimations animations;
    for (int index = 3; index <= 8; ++index) {
        AnimationState state;
        state.currentAnimation = index;
        LampBank lamps;
        AnimationPlayer player(state, lamps);
        for (int step = 0; step < 600; ++step) {
            quint8 expected = 0;
            player.tickPattern(expected);
            if (index == 5 && step >= 256)
                break;   // the random one repeats its first 256 steps
            QVERIFY2(animations.pattern(index, step) == expected,
                     qPrintable(QStringLiteral("animation %1 step %2").arg(index).arg(step)));
        }
    }
    QCOMPARE(animations.pattern(5, 256 + 7), animations.pattern(5, 7));
    QCOMPARE(animations.pattern(9, 3), quint8(0));   // a sequence button is no animation
}

void TestShowModel::userAnimationPlaysItsFile()
{
    AnimationTable table;
    table[1] = QStringLiteral("3");
    table[2] = QStringLiteral("12 rouge");
    table[3] = QStringLiteral("48");
    table[4] = QStringLiteral("END");
    table[5] = QStringLiteral("99");
    ShowAnimations animations;
    const quint8 dark = animations.pattern(13, 0);
    animations.setUserAnimation(13, table);
    const QVector<int> expected = {3, 12, 48, 3, 12, 48, 3};
    for (int step = 0; step < expected.size(); ++step)
        QCOMPARE(int(animations.pattern(13, step)), expected[step]);
    QCOMPARE(dark, quint8(0));
    const ShowDocument doc = show("bloc=0s 3t animation animation5 pas=1/2\n");
    QCOMPARE(doc.lampsAt(1.1, animations).pattern, quint8(12));
}

void TestShowModel::lampsAtAllocatesNothing()
{
    QByteArray blocks;
    for (int i = 0; i < 200; ++i)
        blocks += QByteArray("bloc=") + QByteArray::number(i * 0.03) + "s 0.5s animation chenillard pas=4\n";
    const ShowDocument doc = show(blocks + "bloc=1:1 8t séquence a.txt\nbloc=0s 9s bureau\n");
    QVERIFY(doc.isValid());
    const ShowAnimations animations;
    int lit = 0;
    const long before = allocations.load();
    QVERIFY(before > 0);   // the counter counts: reading the show allocated
    for (int i = 0; i < 10000; ++i)
        lit += doc.lampsAt(i * 0.0007, animations).pattern;
    QCOMPARE(allocations.load() - before, 0L);
    QVERIFY(lit > 0);
}

QTEST_GUILESS_MAIN(TestShowModel)
#include "test_showmodel.moc"
