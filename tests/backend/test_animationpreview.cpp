// The preview of an edited animation at the board, through the virtual
// board, on a lamp engine that runs on the test's clock: the steps at the
// player's period from the chosen step, looping at END, the desk showing
// them as a playing animation; stopped, the show is back where it stands.
#include "backend/editorplayback.h"
#include "support/consolefixture.h"

#include <QtTest>

using namespace jdl;
using namespace jdl::e2e;

namespace {
constexpr qint64 kMs = 1'000'000;
}

class TestAnimationPreview : public QObject
{
    Q_OBJECT

private slots:
    void previewStreamAndTheShowBack();
    void onlyWhileTheConsoleIsOn();
    void sequencePlaysFromTheChosenStep();
};

void TestAnimationPreview::previewStreamAndTheShowBack()
{
    ConsoleFixture f;
    f.console.reset();
    f.parts = std::make_unique<ConsoleParts>(f.tap, f.dialogs, f.opener, f.folder(), false);
    f.console = std::make_unique<ConsoleBackend>(*f.parts);
    ConsoleBackend &c = *f.console;
    LampEngine &engine = f.parts->engine();
    c.start();
    QVERIFY(f.plugBoard());
    QVERIFY(f.switchOnLinked());
    c.desk()->setFaderLevel(8, 2);   // the general fader: 30 ms a step
    const int period = c.show()->playerPeriod();
    QCOMPARE(period, 30);

    auto sent = [&f] {
        QList<int> out;
        for (const QByteArray &w : f.tap.writes())
            if (w.size() > 2 && w.at(1) == 1)
                out << static_cast<quint8>(w.at(2));
        return out;
    };
    auto step = [&](int ms) { engine.advanceTo(engine.manualNowNs() + ms * kMs); };
    auto lamps = [&c] {
        int bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= c.desk()->isLampLit(i) ? 1 << i : 0;
        return bits;
    };

    // The show: the chase, from its first step.
    c.show()->clickAnimationButton(AnimationButtons::Chase);
    const QList<int> chase = {2, 4, 8, 16, 32, 64, 128, 128, 128, 64, 32, 16, 8, 4, 2, 1};
    int chaseTicks = 0;
    for (; chaseTicks < 3; ++chaseTicks)
        step(period);
    QCOMPARE(engine.lastPattern(), chase.at(2));

    // The preview from step 2: 3, 128, then END loops to 1 (line "12 rouge").
    AnimationPreview &preview = c.editorPlayback().preview();
    QSignalSpy rows(&preview, &AnimationPreview::playingRowChanged);
    const int before = int(sent().size());
    QVERIFY(preview.play({QStringLiteral("12 rouge"), QStringLiteral("3"), QStringLiteral("128"),
                          QStringLiteral("END"), QStringLiteral("77")}, 2));
    QVERIFY(preview.isPlaying());
    // The first step at once, at the next slot of the lamps' pace (a
    // report of the chase has just gone out).
    step(LampEngine::kFlasherPeriodMs);
    QCOMPARE(engine.lastPattern(), 3);
    QCOMPARE(lamps(), 0xC0);             // as the desk shows a playing animation: bit 0 on lamp 8
    QList<int> expected = {3};
    const QList<int> loop = {128, 12, 3};
    for (int i = 0; i < 7; ++i) {
        step(i == 0 ? period - LampEngine::kFlasherPeriodMs : period);
        ++chaseTicks;   // the show ticks on underneath
        expected << loop.at(i % 3);
        QCOMPARE(engine.lastPattern(), expected.last());
    }
    QCOMPARE(preview.playingRow(), 2);
    QCoreApplication::processEvents();
    QVERIFY(!rows.isEmpty());
    QCOMPARE(lamps(), 0x01);   // 128 lights the desk's first lamp
    QVERIFY(QTest::qWaitFor([&] { return sent().size() - before == expected.size(); }, 3000));
    QCOMPARE(sent().mid(before), expected);

    // A new period (the tapped tempo, the fader) paces the preview from now.
    c.desk()->setFaderLevel(8, 4);
    QCOMPARE(c.show()->playerPeriod(), 60);
    step(30);
    QCOMPARE(engine.lastPattern(), expected.last());
    step(30);
    ++chaseTicks;
    QCOMPARE(engine.lastPattern(), 12);   // after 128, END: line 1

    // Stopped: the board gets at once the chase where it stands now, and
    // the chase goes on from there.
    preview.stop();
    QVERIFY(!preview.isPlaying());
    QVERIFY(!engine.isPreviewing());
    QCOMPARE(engine.externalPattern(), -1);
    step(LampEngine::kFlasherPeriodMs);   // the next slot of the lamps' pace
    QCOMPARE(engine.lastPattern(), chase.at(chaseTicks - 1));
    QCOMPARE(engine.driver(), LampEngine::Driver::Player);
    QVERIFY(c.show()->isAnimationButtonActive(AnimationButtons::Chase));
    step(60 - LampEngine::kFlasherPeriodMs);
    QCOMPARE(engine.lastPattern(), chase.at(chaseTicks));
    QCOMPARE(preview.playingRow(), -1);
}

void TestAnimationPreview::onlyWhileTheConsoleIsOn()
{
    ConsoleFixture f;
    ConsoleBackend &c = *f.console;
    c.start();
    AnimationPreview &preview = c.editorPlayback().preview();
    QVERIFY(!preview.play({QStringLiteral("1")}, 1));
    QVERIFY(!preview.isPlaying());
    QVERIFY(f.plugBoard());
    QVERIFY(f.switchOnLinked());
    QVERIFY(preview.play({QStringLiteral("90"), QStringLiteral("END")}, 1));
    QVERIFY(QTest::qWaitFor([&] { return f.board->lastOutput() == 90; }, 3000));
    // Capture takes what the board shows.
    QCOMPARE(preview.capture(), quint8(90));
    QSignalSpy playing(&preview, &AnimationPreview::playingChanged);
    c.desk()->toggleSwitch();   // off: the preview ends with the console
    QVERIFY(!preview.isPlaying());
    QCOMPARE(playing.count(), 1);
    f.parts->engine().waitUntilApplied();
    QVERIFY(!f.parts->engine().isPreviewing());
    QCOMPARE(f.parts->engine().externalPattern(), -1);
    QVERIFY(QTest::qWaitFor([&] { return f.board->lastOutput() == 0; }, 3000));
}

void TestAnimationPreview::sequencePlaysFromTheChosenStep()
{
    ConsoleFixture f;
    ConsoleBackend &c = *f.console;
    c.start();
    QVERIFY(f.plugBoard());
    QVERIFY(f.switchOnLinked());
    EditorPlayback &playback = c.editorPlayback();
    QSignalSpy running(&playback, &EditorPlayback::sequenceRunningChanged);
    playback.playSequence({QStringLiteral("Chennillard"), QStringLiteral("Aller simple"), QStringLiteral("END")}, 2);
    QVERIFY(playback.isSequenceRunning());
    QCOMPARE(playback.sequenceStep(), 2);
    QCOMPARE(c.show()->currentAnimation(), int(AnimationButtons::OneWay));
    QVERIFY(c.show()->isAnimationButtonActive(AnimationButtons::OneWay));
    QCOMPARE(c.status()->panelText(6), QStringLiteral("Aller simple"));
    QCOMPARE(running.count(), 1);
    // Stopped as a right click stops: the animation at once, the sequence at
    // the end of its pause.
    playback.stopSequence();
    QVERIFY(!c.show()->isAnimationButtonActive(AnimationButtons::OneWay));
    f.parts->sequence().setClock([] { return qint64(1) << 40; });
    f.parts->sequence().poll();
    QVERIFY(!playback.isSequenceRunning());
    QCOMPARE(running.count(), 2);
    QCOMPARE(playback.sequenceStep(), -1);
}

QTEST_MAIN(TestAnimationPreview)
#include "test_animationpreview.moc"
