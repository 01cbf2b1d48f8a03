/*
 * Puts an animation number and table lines into the shared AnimationState, ticks the player and
 * compares both the values it sends and the indicators it lights. The player reads that state at
 * each tick but keeps its own pattern and step, which pass from one animation to the next. Several
 * tests use this by switching animation in the middle of a run. What is sent and what is shown can
 * differ: fractions and values beyond a byte go out by signal as they are, while the indicators
 * show them rounded or dark.
 */
#include "animation/animationplayer.h"
#include "animation/animationstate.h"
#include "console/lampbank.h"

#include <QSet>
#include <QSignalSpy>
#include <QtTest>

using namespace jdl;

namespace {

QList<double> values(std::initializer_list<int> list)
{
    QList<double> out;
    for (int v : list)
        out << v;
    return out;
}

QList<double> repeat(const QList<double> &list, int times)
{
    QList<double> out;
    for (int i = 0; i < times; ++i)
        out += list;
    return out;
}

// The eight indicators as a text, indicator 0 first.
QString lampText(const LampBank &lamps)
{
    // Indicator 0 stands for bit 7, so the text reads as the pattern in binary: 0xC0 gives
    // 11000000.
    QString text;
    for (int i = 0; i < 8; ++i)
        text += lamps.isLit(i) ? QLatin1Char('1') : QLatin1Char('0');
    return text;
}

} // namespace

class TestAnimationPlayer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void builtInCyclesFromStart_data();
    void builtInCyclesFromStart();
    void userAnimation_data();
    void userAnimation();
    void userAnimationGoesOnFromStepLeftByAnother();
    void chaseFromALargePatternIsBroughtBackTo128();
    void chaseFromAnOddPatternGivesFractionsShownRounded();
    void displayIsBit7OnFirstLampAndBlinksTickLight();
    void displayShowsEveryBit_data();
    void displayShowsEveryBit();
    void valuesOutsideAByteShowAllDark_data();
    void valuesOutsideAByteShowAllDark();
    void sequenceCommandsSendNothing_data();
    void sequenceCommandsSendNothing();
    void randomSeriesIsTheSameAtEveryStart();
    void engineTickHandsOverTheBoardsByte_data();
    void engineTickHandsOverTheBoardsByte();

private:
    QList<double> ticks(int count);
    void loadTable(const QStringList &lines);

    AnimationState m_state;
    std::unique_ptr<LampBank> m_lamps;
    std::unique_ptr<AnimationPlayer> m_player;
};

void TestAnimationPlayer::init()
{
    // The state is reset in place and the lamps are made before the player, because the player is
    // built on both. A new player also starts again with fresh pattern, step and random series.
    m_state = AnimationState();
    m_lamps = std::make_unique<LampBank>();
    m_player = std::make_unique<AnimationPlayer>(m_state, *m_lamps);
}

QList<double> TestAnimationPlayer::ticks(int count)
{
    // The spy lives for this call only, so the result covers these ticks and no earlier ones. The
    // list is shorter than count when a tick sends nothing.
    QSignalSpy spy(m_player.get(), &AnimationPlayer::patternReady);
    for (int i = 0; i < count; ++i)
        m_player->tick();
    QList<double> sent;
    for (const QList<QVariant> &args : spy)
        sent << args.at(0).toDouble();
    return sent;
}

void TestAnimationPlayer::loadTable(const QStringList &lines)
{
    for (int i = 0; i < lines.size(); ++i)
        m_state.animationLines[static_cast<size_t>(i + 1)] = lines.at(i);
}

void TestAnimationPlayer::builtInCyclesFromStart_data()
{
    QTest::addColumn<int>("animation");
    QTest::addColumn<QList<double>>("expected");

    const QList<double> chaseCycle =
        values({2, 4, 8, 16, 32, 64, 128, 128, 64, 32, 16, 8, 4, 2, 1});
    // The first run holds 128 for three ticks and the later ones for two, so it cannot be part of
    // the repeated cycle.
    QTest::newRow("Chennillard")
        << 6 << values({2, 4, 8, 16, 32, 64, 128, 128, 128, 64, 32, 16, 8, 4, 2, 1})
                    + repeat(chaseCycle, 2);
    QTest::newRow("Aller simple") << 8 << repeat(values({2, 4, 8, 16, 32, 64, 128, 1}), 3);
    // Thirteen values with 0xC0 at both ends, so 0xC0 comes twice in a row where the cycle
    // repeats.
    QTest::newRow("Double Chennillard")
        << 7 << repeat(values({0xC0, 0x60, 0x30, 0x18, 0x0C, 0x06, 0x03, 0x06, 0x0C, 0x18,
                               0x30, 0x60, 0xC0}), 2);
    // The lit pair moves outwards: 00011000, 00100100, 01000010, 10000001.
    QTest::newRow("Intérieur -> Extérieur") << 3 << repeat(values({0x18, 0x24, 0x42, 0x81}), 3);
    QTest::newRow("Extérieur -> Intérieur")
        << 4 << repeat(values({0x81, 0x42, 0x24, 0x18, 0x24, 0x42, 0x81}), 2);
}

void TestAnimationPlayer::builtInCyclesFromStart()
{
    QFETCH(int, animation);
    QFETCH(QList<double>, expected);
    m_state.currentAnimation = animation;
    QCOMPARE(ticks(expected.size()), expected);
}

void TestAnimationPlayer::userAnimation_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QList<double>>("expected");

    // END is not sent and costs no tick: 10 follows 30 directly. A line counts by its leading
    // number, so "30 lamps" plays 30.
    QTest::newRow("loops at END") << QStringList{"10", " 20", "30 lamps", "END"}
                                  << repeat(values({10, 20, 30}), 3);
    // An END in entry 1 does not loop, since there is nothing before it to play. It gives 0, and
    // the END in entry 4 leads back to it.
    QTest::newRow("END first plays entry 1 as 0")
        << QStringList{"END", "5", "6", "END"} << values({0, 5, 6, 0, 5, 6});
    QTest::newRow("text and blank lines play 0")
        << QStringList{"abc", "", "7", "END"} << values({0, 0, 7, 0});
    QTest::newRow("END must be exact")
        << QStringList{"1", "END ", "end", "END"} << values({1, 0, 0, 1});

    // No END: entries past the file play as 0 up to entry 255, then line 1.
    QList<double> noEnd = values({1, 2, 3});
    // 252 zeros for entries 4 to 255, so the first line returns at tick 256.
    for (int i = 4; i <= 255; ++i)
        noEnd << 0;
    noEnd += values({1, 2, 3});
    QTest::newRow("no END wraps after entry 255") << QStringList{"1", "2", "3"} << noEnd;
}

void TestAnimationPlayer::userAnimation()
{
    QFETCH(QStringList, lines);
    QFETCH(QList<double>, expected);
    for (int button : {0, 14}) {
        // Qt calls init once for each row, not for each button. Without this call button 14 would
        // go on from the step button 0 had left.
        init();
        loadTable(lines);
        m_state.currentAnimation = button;
        QCOMPARE(ticks(expected.size()), expected);
    }
}

void TestAnimationPlayer::userAnimationGoesOnFromStepLeftByAnother()
{
    loadTable({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "END"});
    m_state.currentAnimation = 7;   // Double Chennillard leaves the step at 9 after nine ticks
    ticks(9);
    QCOMPARE(m_player->step(), 9);
    m_state.currentAnimation = 0;
    // Starts at entry 9, not at 1: it plays 9 and 10, finds END in entry 11 and goes on with 1 and
    // 2.
    QCOMPARE(ticks(4), values({9, 10, 1, 2}));
}

void TestAnimationPlayer::chaseFromALargePatternIsBroughtBackTo128()
{
    loadTable({"200"});
    m_state.currentAnimation = 0;
    QCOMPARE(ticks(1), values({200}));   // pattern 200, step 2
    m_state.currentAnimation = 6;
    // The step, not the value, decides when the chase turns. Doubling 200 is cut to 128 and stays
    // there from step 2 through step 8, seven ticks in all; then it halves down to 1 and climbs
    // again.
    QCOMPARE(ticks(16), values({128, 128, 128, 128, 128, 128, 128, 64, 32, 16, 8, 4, 2, 1, 2, 4}));
}

void TestAnimationPlayer::chaseFromAnOddPatternGivesFractionsShownRounded()
{
    // The five zeros only move the step on, so that the 3 is played with the chase next at step 7.
    loadTable({"0", "0", "0", "0", "0", "3"});
    m_state.currentAnimation = 12;
    ticks(6);
    QCOMPARE(m_player->pattern(), 3.0);
    QCOMPARE(m_player->step(), 7);

    m_state.currentAnimation = 6;
    // Step 7 doubles 3 to 6, step 8 holds it, and seven halvings lead to 0.046875. The player
    // keeps the fractions; had it rounded them, the climb back could not reach 6 again.
    const QList<double> sent = {6, 6, 3, 1.5, 0.75, 0.375, 0.1875, 0.09375, 0.046875,
                                0.09375, 0.1875, 0.375, 0.75, 1.5, 3, 6, 6, 3};
    // Shown rounded half to even: 1.5 -> 2, 0.75 -> 1, 0.375 -> 0.
    const QList<int> shown = {6, 6, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 6, 6, 3};
    QSignalSpy spy(m_player.get(), &AnimationPlayer::patternReady);
    for (int i = 0; i < sent.size(); ++i) {
        m_player->tick();
        QCOMPARE(spy.takeFirst().at(0).toDouble(), sent.at(i));
        // Padded to eight digits, since a small value such as 6 would give only 110.
        QCOMPARE(lampText(*m_lamps), QString::number(shown.at(i), 2).rightJustified(8, QLatin1Char('0')));
    }
}

void TestAnimationPlayer::displayIsBit7OnFirstLampAndBlinksTickLight()
{
    m_state.currentAnimation = 7;   // C0, 60, 30, 18, 0C, 06, 03
    const QStringList shown = {"11000000", "01100000", "00110000", "00011000",
                               "00001100", "00000110", "00000011"};
    for (int i = 0; i < shown.size(); ++i) {
        m_player->tick();
        QCOMPARE(lampText(*m_lamps), shown.at(i));
        // Indicator 8 changes at each tick, starting dark, so it is lit after the first, third and
        // further odd ticks.
        QCOMPARE(m_lamps->isLit(8), i % 2 == 0);
    }
}

void TestAnimationPlayer::displayShowsEveryBit_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("shown");
    QTest::newRow("FF") << "255" << "11111111";
    QTest::newRow("A5") << "165" << "10100101";
    QTest::newRow("3C") << "60" << "00111100";
    // Checks that the upper four indicators go dark when the value fits in the lower four bits.
    QTest::newRow("one hexadecimal digit") << "5" << "00000101";
    QTest::newRow("0") << "0" << "00000000";
}

void TestAnimationPlayer::displayShowsEveryBit()
{
    QFETCH(QString, line);
    QFETCH(QString, shown);
    loadTable({"90", line, "END"});   // 90 = 01011010 first, so every lamp has to change
    m_state.currentAnimation = 2;
    ticks(1);
    QCOMPARE(lampText(*m_lamps), QStringLiteral("01011010"));
    // The second call goes on with entry 2, because the step is kept between calls.
    QCOMPARE(ticks(1), QList<double>{line.toDouble()});
    QCOMPARE(lampText(*m_lamps), shown);
}

void TestAnimationPlayer::valuesOutsideAByteShowAllDark_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<double>("sent");
    QTest::newRow("256") << "256" << 256.0;
    QTest::newRow("4095") << "4095" << 4095.0;
    QTest::newRow("negative") << "-5" << -5.0;
}

void TestAnimationPlayer::valuesOutsideAByteShowAllDark()
{
    QFETCH(QString, line);
    QFETCH(double, sent);
    // 255 lights all eight first, so the dark result has to come from the second line.
    loadTable({"255", line, "END"});
    m_state.currentAnimation = 1;
    QCOMPARE(ticks(1), values({255}));
    QCOMPARE(lampText(*m_lamps), QStringLiteral("11111111"));
    // The value is sent unchanged; only the indicators treat it as nothing to show.
    QCOMPARE(ticks(1), QList<double>{sent});
    QCOMPARE(lampText(*m_lamps), QStringLiteral("00000000"));
}

void TestAnimationPlayer::sequenceCommandsSendNothing_data()
{
    QTest::addColumn<int>("animation");
    QTest::newRow("Lancer  Séquence") << 9;
    QTest::newRow("Création  Séquence") << 10;
    QTest::newRow("Enregistre cycle") << 11;
}

void TestAnimationPlayer::sequenceCommandsSendNothing()
{
    QFETCH(int, animation);
    m_state.currentAnimation = 3;
    // Four ticks complete one cycle, which leaves pattern 0x81 and step 0 as known values to find
    // unchanged.
    QCOMPARE(ticks(4), values({0x18, 0x24, 0x42, 0x81}));
    m_lamps->setLit(3, true);   // a hand-made change the next tick paints over

    m_state.currentAnimation = animation;
    // Read before the tick, because the light changes even when nothing is sent.
    const bool tickLight = m_lamps->isLit(8);
    QCOMPARE(ticks(1), QList<double>());
    QCOMPARE(m_lamps->isLit(8), !tickLight);
    // The kept pattern 0x81 is painted again, which puts out indicator 3.
    QCOMPARE(lampText(*m_lamps), QStringLiteral("10000001"));
    QCOMPARE(m_player->pattern(), double(0x81));
    QCOMPARE(m_player->step(), 0);
    // The same on the lamp engine: a tick, nothing for the board.
    quint8 byte = 0;
    QVERIFY(!m_player->tickPattern(byte));
    QCOMPARE(m_lamps->isLit(8), tickLight);
}

void TestAnimationPlayer::randomSeriesIsTheSameAtEveryStart()
{
    m_state.currentAnimation = 5;
    const QList<double> first = ticks(300);

    // Builds a new player, whose series has to start over. It also resets the state, so the
    // animation number is set again below.
    init();
    m_state.currentAnimation = 5;
    QCOMPARE(ticks(300), first);

    QSet<double> distinct;
    for (double v : first) {
        QVERIFY(v >= 0 && v <= 254);
        // Draws are whole numbers; a fraction would differ from its floor.
        QCOMPARE(v, std::floor(v));
        distinct.insert(v);
    }
    QVERIFY2(distinct.size() > 100, "the draws should spread over the byte");
    // Random play leaves the step at 0 even after 300 ticks.
    QCOMPARE(m_player->step(), 0);
}

// What the lamp engine hands to the board: the value rounded half to even
// and kept within a byte, with the indicators as tick() shows them.
void TestAnimationPlayer::engineTickHandsOverTheBoardsByte_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("lamps");
    QTest::newRow("half up to even") << "127.5" << 128 << "10000000";
    QTest::newRow("half down to even") << "126.5" << 126 << "01111110";
    // Board and indicators part here: 300 is cut to 255 for the board, but as a value beyond a
    // byte it shows dark.
    QTest::newRow("above a byte") << "300" << 255 << "00000000";
    QTest::newRow("negative") << "-5" << 0 << "00000000";
}

void TestAnimationPlayer::engineTickHandsOverTheBoardsByte()
{
    QFETCH(QString, line);
    QFETCH(int, byte);
    QFETCH(QString, lamps);
    loadTable({line, "END"});
    m_state.currentAnimation = 1;
    // No row expects 1, so a call that left the byte untouched would fail the comparison.
    quint8 sent = 1;
    QVERIFY(m_player->tickPattern(sent));
    QCOMPARE(int(sent), byte);
    QCOMPARE(lampText(*m_lamps), lamps);
    QVERIFY(m_lamps->isLit(8));   // the tick light blinks as with tick()
}

QTEST_GUILESS_MAIN(TestAnimationPlayer)
#include "test_animationplayer.moc"
