#include "animationfakes.h"
#include "animation/sequenceplayer.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QtTest>

using namespace jdl;
using jdl::testing::Desk;
using Driver = LampDriver::Driver;

namespace {

const QStringList kCycleTops = {"2980", "2540", "2100", "1660", "1220", "1660", "2100", "2540",
                                "1920"};

} // namespace

class TestSequencePlayer : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_desk = std::make_unique<Desk>(); }

    void chaseAndEndRunEveryOtherTurn();
    void cycleStepStopsTheChaseButKeepsItsMark();
    void stepKinds_data();
    void stepKinds();
    void savedCycleIsPlayedBack();
    void shortCycleFileKeepsOlderEntries();
    void missingCycleFileLeavesKnobs();
    void stepsThatWouldLeaveTheFolderOpenNothing_data();
    void stepsThatWouldLeaveTheFolderOpenNothing();
    void stopDuringAPauseEndsWithFlasherOff_data();
    void stopDuringAPauseEndsWithFlasherOff();
    void newPauseLengthAppliesToThePauseUnderWay();
    void pauseTimerEndsThePause();
    void consoleOffStepsPlayNothing();
    void fullTableWrapsThroughEntry0();
    void newSequenceReplacesTheRunningOne();
    void aNestedDialogHoldsTheSequence_data();
    void aNestedDialogHoldsTheSequence();

private:
    QStringList stepTexts(int pauses);
    std::unique_ptr<Desk> m_desk;
};

// The panel-6 texts of the steps played over the given number of pauses.
QStringList TestSequencePlayer::stepTexts(int pauses)
{
    QStringList texts;
    for (int i = 0; i < pauses; ++i) {
        m_desk->endPause();
        texts << m_desk->buttons.sequencePlayer().currentStep();
    }
    return texts;
}

void TestSequencePlayer::chaseAndEndRunEveryOtherTurn()
{
    Desk &d = *m_desk;
    d.driver.enableFlasher();
    QSignalSpy panel(&d.buttons, &AnimationButtons::panelText);
    d.playSequence({"; chase, then back to the start", "Chennillard", "END"});

    struct Seen { QString step; Driver driver; int active; };
    QList<Seen> seen;
    auto look = [&] {
        seen.append({d.buttons.sequencePlayer().currentStep(), d.driver.driver(), d.activeButton()});
    };
    look();
    for (int i = 0; i < 6; ++i) {
        d.endPause();
        look();
    }
    const QList<Seen> expected = {
        {"Chennillard", Driver::Player, 6}, {"END", Driver::Player, 6}, {"", Driver::Player, 6},
        {"Chennillard", Driver::Flasher, -1}, {"END", Driver::None, -1}, {"", Driver::None, -1},
        {"Chennillard", Driver::Player, 6},
    };
    QCOMPARE(seen.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(seen[i].step, expected[i].step);
        QCOMPARE(seen[i].driver, expected[i].driver);
        QCOMPARE(seen[i].active, expected[i].active);
    }
    QCOMPARE(panel.size(), 7);
    QCOMPARE(panel.at(2).at(0).toInt(), 6);
    QCOMPARE(panel.at(2).at(1).toString(), QString());
    QVERIFY(d.buttons.sequencePlayer().isRunning());
}

void TestSequencePlayer::cycleStepStopsTheChaseButKeepsItsMark()
{
    Desk &d = *m_desk;
    d.write("cycle_1.txt", kCycleTops);
    d.playSequence({"Chennillard", "cycle_1", "Chennillard"});
    QCOMPARE(d.driver.driver(), Driver::Player);

    d.endPause();   // cycle_1
    for (int k = 0; k < 9; ++k)
        QCOMPARE(d.faders.knobTop(k), kCycleTops.at(k).toInt());
    QCOMPARE(d.faders.selectedKnob(), 1);
    const QList<int> levels = {20, 16, 12, 8, 4, 8, 12, 16, 10};
    for (int k = 0; k < 9; ++k)
        QCOMPARE(d.faders.level(k), levels.at(k));
    QCOMPARE(d.faders.countdown(0), 20);
    QCOMPARE(d.driver.driver(), Driver::Flasher);
    QCOMPARE(d.activeButton(), 6);

    d.endPause();   // Chennillard: only clears the mark
    QCOMPARE(d.activeButton(), -1);
    QCOMPARE(d.driver.driver(), Driver::Flasher);
    d.endPause();   // empty entry 4
    QCOMPARE(d.driver.driver(), Driver::None);
}

void TestSequencePlayer::stepKinds_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("cycle");
    QTest::newRow("lower-case cycle") << "cycle_1" << true;
    QTest::newRow("cycle inside a word") << "mon_cycle" << true;
    QTest::newRow("caption with cycle") << "Enregistre cycle" << true;
    QTest::newRow("capital C") << "Cycle_1" << false;
    QTest::newRow("upper case") << "CYCLE" << false;
    QTest::newRow("misspelt caption") << "chennillard" << false;
    QTest::newRow("comment after spaces") << "; cycle" << true;
}

void TestSequencePlayer::stepKinds()
{
    QFETCH(QString, step);
    QFETCH(bool, cycle);
    Desk &d = *m_desk;
    d.write(step + ".txt", kCycleTops);
    d.playSequence({"   " + step});   // the click marks button 9 and starts the player

    QCOMPARE(d.buttons.sequencePlayer().currentStep(), step);
    QCOMPARE(d.faders.knobTop(0), cycle ? 2980 : 2460);
    QCOMPARE(d.driver.driver(), cycle ? Driver::Flasher : Driver::Player);
    QCOMPARE(d.activeButton(), 9);
}

void TestSequencePlayer::savedCycleIsPlayedBack()
{
    Desk &d = *m_desk;
    const QList<int> saved = {1000, 1100, 1200, 1300, 1400, 1500, 1600, 1700, 1800};
    for (int k = 0; k < 9; ++k)
        d.faders.setKnobTop(k, saved.at(k));
    d.dialogs.cycleAnswer = d.path("cycle_2.txt");
    d.buttons.click(AnimationButtons::SaveCycle);

    for (int k = 0; k < 9; ++k)
        d.faders.setKnobTop(k, 3000);
    d.faders.refreshLevels();
    d.playSequence({"cycle_2"});
    for (int k = 0; k < 9; ++k) {
        QCOMPARE(d.faders.knobTop(k), saved.at(k));
        QCOMPARE(d.faders.level(k), desk::levelForTop(saved.at(k)));
    }
}

void TestSequencePlayer::shortCycleFileKeepsOlderEntries()
{
    Desk &d = *m_desk;
    d.write("cycle_a.txt", kCycleTops);
    d.write("cycle_b.txt", {" 1000 ", "abc", "-500", "99999", "1500.5"});
    d.playSequence({"cycle_a", "cycle_b"});
    d.endPause();
    const QList<int> tops = {1000, 0, -500, 99999, 1500, 1660, 2100, 2540, 1920};
    for (int k = 0; k < 9; ++k)
        QCOMPARE(d.faders.knobTop(k), tops.at(k));
    QCOMPARE(d.buttons.state().cycleLines[4], QStringLiteral("1500.5"));
}

void TestSequencePlayer::missingCycleFileLeavesKnobs()
{
    Desk &d = *m_desk;
    QSignalSpy panel(&d.buttons, &AnimationButtons::panelText);
    d.playSequence({"cycle_absent"});
    for (int k = 0; k < 9; ++k)
        QCOMPARE(d.faders.knobTop(k), desk::kKnobStartTops[static_cast<size_t>(k)]);
    QCOMPARE(d.faders.selectedKnob(), 0);
    QCOMPARE(d.driver.driver(), Driver::Flasher);
    QCOMPARE(panel.last().at(1).toString(), QStringLiteral("Fichier introuvable : cycle_absent.txt"));
    d.endPause();
    QVERIFY(d.buttons.sequencePlayer().isRunning());
}

void TestSequencePlayer::stepsThatWouldLeaveTheFolderOpenNothing_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("parent folder") << "../%1/cycle_1";
    QTest::newRow("sub-folder") << "sub/cycle_1";
    QTest::newRow("backslash") << "sub\\cycle_1";
    QTest::newRow("dots") << "..cycle_1";
    QTest::newRow("not a cycle") << "../x";
}

void TestSequencePlayer::stepsThatWouldLeaveTheFolderOpenNothing()
{
    QFETCH(QString, step);
    Desk &d = *m_desk;
    step = step.arg(QFileInfo(d.folder.path()).fileName());
    d.write("cycle_1.txt", kCycleTops);
    QVERIFY(QDir(d.folder.path()).mkdir("sub"));
    d.write("sub/cycle_1.txt", kCycleTops);
    d.write("sub\\cycle_1.txt", kCycleTops);
    d.write("..cycle_1.txt", kCycleTops);

    d.playSequence({step});
    QCOMPARE(d.buttons.sequencePlayer().currentStep(), step);
    QCOMPARE(d.faders.knobTop(0), 2460);
    QCOMPARE(d.buttons.state().cycleLines[0], QString());
    QCOMPARE(d.driver.driver(), Driver::Player);
    QCOMPARE(d.activeButton(), 9);
}

void TestSequencePlayer::stopDuringAPauseEndsWithFlasherOff_data()
{
    QTest::addColumn<bool>("rightClick");
    QTest::newRow("right click on a pattern") << true;
    QTest::newRow("console switched off") << false;
}

void TestSequencePlayer::stopDuringAPauseEndsWithFlasherOff()
{
    QFETCH(bool, rightClick);
    Desk &d = *m_desk;
    QSignalSpy finished(&d.buttons.sequencePlayer(), &SequencePlayer::finished);
    d.playSequence({"Aller simple", "Chennillard"});
    d.nowMs += 1000;
    if (rightClick) {
        d.buttons.rightClick(AnimationButtons::Chase);
        QCOMPARE(d.driver.driver(), Driver::Flasher);   // the animation stops at once
    } else {
        d.buttons.requestSequenceStop();
    }
    d.buttons.sequencePlayer().poll();
    QVERIFY(d.buttons.sequencePlayer().isRunning());   // the pause runs to its end
    QVERIFY(finished.isEmpty());

    d.endPause();
    QVERIFY(!d.buttons.sequencePlayer().isRunning());
    QCOMPARE(finished.size(), 1);
    QCOMPARE(d.buttons.sequencePlayer().currentStep(), QStringLiteral("Aller simple"));
    QCOMPARE(d.driver.driver(), rightClick ? Driver::None : Driver::Player);
    QCOMPARE(d.buttons.sequencePlayer().pauseRemainingMs(), 0);
}

void TestSequencePlayer::newPauseLengthAppliesToThePauseUnderWay()
{
    Desk &d = *m_desk;
    SequencePlayer &seq = d.buttons.sequencePlayer();
    QCOMPARE(seq.pauseSeconds(), 5);
    d.playSequence({"a", "b", "c"});
    QCOMPARE(seq.pauseRemainingMs(), 5000);

    d.nowMs += 4999;
    seq.poll();
    QCOMPARE(seq.currentStep(), QStringLiteral("a"));
    d.nowMs += 1;
    seq.poll();
    QCOMPARE(seq.currentStep(), QStringLiteral("b"));

    d.nowMs += 2000;
    QSignalSpy changed(&seq, &SequencePlayer::pauseSecondsChanged);
    seq.setPauseSeconds(30);   // lengthened
    QCOMPARE(seq.pauseRemainingMs(), 28000);
    d.nowMs += 10000;
    seq.poll();
    QCOMPARE(seq.currentStep(), QStringLiteral("b"));
    seq.setPauseSeconds(0);    // kept within 1..30: 1 s, already past
    QCOMPARE(seq.pauseSeconds(), 1);
    QCOMPARE(seq.pauseRemainingMs(), 0);
    seq.poll();
    QCOMPARE(seq.currentStep(), QStringLiteral("c"));
    QCOMPARE(seq.pauseRemainingMs(), 1000);
    seq.setPauseSeconds(99);
    QCOMPARE(seq.pauseSeconds(), 30);
    QCOMPARE(changed.size(), 3);
    QCOMPARE(changed.at(2).at(0).toInt(), 30);
}

void TestSequencePlayer::pauseTimerEndsThePause()
{
    Desk &d = *m_desk;
    SequencePlayer &seq = d.buttons.sequencePlayer();
    d.playSequence({"a", "b"});
    QCoreApplication::processEvents();
    QCOMPARE(seq.currentStep(), QStringLiteral("a"));

    // The deadline passes on the clock: the re-armed timer fires at once.
    d.nowMs += 20000;
    seq.setPauseSeconds(4);
    QCOMPARE(seq.currentStep(), QStringLiteral("a"));
    QCoreApplication::processEvents();
    QCOMPARE(seq.currentStep(), QStringLiteral("b"));
}

void TestSequencePlayer::consoleOffStepsPlayNothing()
{
    Desk &d = *m_desk;
    d.systemOn = false;
    d.driver.enableFlasher();
    d.playSequence({"Chennillard", "Animation 1"});
    QCOMPARE(d.driver.driver(), Driver::None);
    QCOMPARE(d.activeButton(), -1);
    QCOMPARE(d.buttons.currentAnimation(), 6);
    d.endPause();
    QCOMPARE(d.buttons.currentAnimation(), 0);
    QCOMPARE(d.driver.driver(), Driver::None);
    QCOMPARE(d.activeButton(), -1);
}

void TestSequencePlayer::fullTableWrapsThroughEntry0()
{
    Desk &d = *m_desk;
    QStringList lines;
    for (int i = 1; i <= 255; ++i)
        lines << QStringLiteral("s%1").arg(i);
    d.playSequence(lines);
    const QStringList texts = stepTexts(257);
    QCOMPARE(texts.at(253), QStringLiteral("s255"));
    QCOMPARE(texts.at(254), QString());
    QCOMPARE(texts.at(255), QStringLiteral("s1"));
    QCOMPARE(texts.at(256), QStringLiteral("s2"));
}

void TestSequencePlayer::newSequenceReplacesTheRunningOne()
{
    Desk &d = *m_desk;
    SequencePlayer &seq = d.buttons.sequencePlayer();
    QSignalSpy finished(&seq, &SequencePlayer::finished);
    d.playSequence({"a1", "a2", "a3"});
    d.endPause();
    QCOMPARE(seq.currentStep(), QStringLiteral("a2"));

    d.nowMs += 1500;
    d.buttons.requestSequenceStop();   // a stop pending for the old sequence is dropped too
    d.write("other.txt", {"b1", "b2"});
    d.dialogs.sequenceAnswer = d.path("other.txt");
    d.buttons.click(AnimationButtons::PlaySequence);
    QCOMPARE(seq.currentStep(), QStringLiteral("b1"));
    QCOMPARE(seq.pauseRemainingMs(), 5000);
    QVERIFY(!d.buttons.sequenceStopRequested());
    QCOMPARE(stepTexts(3), (QStringList{"b2", "a3", ""}));   // older lines stay in the table
    QVERIFY(finished.isEmpty());
}

// "Enregistre cycle" or "Lancer  Séquence" clicked while a sequence plays:
// the sequence waits while the file dialog is open (its pause stands where
// it was), and the cycle saved holds the faders as they stood at the click,
// whatever moves them while the dialog is open.
void TestSequencePlayer::aNestedDialogHoldsTheSequence_data()
{
    QTest::addColumn<int>("button");
    QTest::newRow("Enregistre cycle") << int(AnimationButtons::SaveCycle);
    QTest::newRow("Lancer  Séquence, cancelled") << int(AnimationButtons::PlaySequence);
}

void TestSequencePlayer::aNestedDialogHoldsTheSequence()
{
    QFETCH(int, button);
    Desk &d = *m_desk;
    SequencePlayer &seq = d.buttons.sequencePlayer();
    const QList<int> atClick = {1000, 1100, 1200, 1300, 1400, 1500, 1600, 1700, 1800};
    for (int k = 0; k < 9; ++k)
        d.faders.setKnobTop(k, atClick.at(k));
    d.write("cycle_a.txt", kCycleTops);
    d.playSequence({"Chennillard", "cycle_a", "Aléatoire"});
    d.nowMs += 2000;
    const qint64 remaining = seq.pauseRemainingMs();

    d.dialogs.sequenceAnswer.reset();
    d.dialogs.cycleAnswer = d.path("cycle_2.txt");
    QString stepInDialog;
    d.dialogs.whileOpen = [&] {
        // Long past the pause's end, with its timer's call, and a fader
        // moved by a controller.
        d.nowMs += 60000;
        seq.poll();
        QCoreApplication::processEvents();
        stepInDialog = seq.currentStep();
        d.faders.setKnobTop(0, 2900);
    };
    d.buttons.click(button);
    d.dialogs.whileOpen = nullptr;

    QCOMPARE(stepInDialog, QStringLiteral("Chennillard"));
    QVERIFY(seq.isRunning());
    QCOMPARE(seq.pauseRemainingMs(), remaining);
    if (button == AnimationButtons::SaveCycle) {
        CycleTable saved;
        QVERIFY(loadCycleFile(d.path("cycle_2.txt"), saved).ok);
        QList<int> tops;
        for (int k = 0; k < 9; ++k)
            tops << saved[static_cast<size_t>(k)].toInt();
        QCOMPARE(tops, atClick);
    }
    // Once the dialog is closed the sequence goes on from there.
    d.nowMs += remaining - 1;
    seq.poll();
    QCOMPARE(seq.currentStep(), QStringLiteral("Chennillard"));
    d.endPause();
    QCOMPARE(seq.currentStep(), QStringLiteral("cycle_a"));
    QCOMPARE(d.faders.knobTop(0), kCycleTops.at(0).toInt());
}

QTEST_GUILESS_MAIN(TestSequencePlayer)
#include "test_sequenceplayer.moc"
