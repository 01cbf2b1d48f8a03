// Sound to light through the façade, on a lamp engine that runs on the
// test's clock: Beat steps the running animation on each beat in place of
// its period and gives the period back; Modulator holds the sound's pattern
// over the show and releases it; switching the sound off, or the console
// off, gives the lamps back exactly as they were.
#include "support/consolefixture.h"
#include "soundfixtures.h"

#include <QSignalSpy>
#include <QtTest>

using namespace jdl;
using namespace jdl::e2e;
namespace sf = jdl::soundfixtures;

namespace {

constexpr int kRate = 48000;
constexpr qint64 kMs = 1'000'000;

// A console whose engine is manual, switched on with the board linked.
struct ManualConsole
{
    ConsoleFixture f;
    ConsoleBackend *c = nullptr;
    LampEngine *engine = nullptr;

    bool setUp()
    {
        f.console.reset();
        f.parts = std::make_unique<ConsoleParts>(f.tap, f.dialogs, f.opener, f.folder(), false);
        f.console = std::make_unique<ConsoleBackend>(*f.parts);
        c = f.console.get();
        engine = &f.parts->engine();
        c->start();
        return f.plugBoard() && f.switchOnLinked();
    }

    // Feeds mono samples to the analysis as the capture would, in blocks
    // of 256 frames from audio time startNs.
    void feed(const sf::Samples &mono, qint64 startNs)
    {
        SoundToLight &light = f.parts->sound().light();
        const std::vector<float> stereo = sf::onChannels(mono, 2);
        sf::feedInBlocks(stereo, 2, kRate, 256, startNs,
                         [&light](const float *block, int frames, qint64 t) { light.feed(block, frames, t); });
    }
};

} // namespace

class TestSoundLight : public QObject
{
    Q_OBJECT
private slots:
    void beatStepsTheAnimationInPlaceOfItsPeriod();
    void beatNeverStepsTheFlasher();
    void modulatorHoldsAndReleasesTheSoundPattern();
    void consoleOffKeepsTheSoundPatternAway();
    void soundTempoFeedsTheTapTempo();
};

void TestSoundLight::beatStepsTheAnimationInPlaceOfItsPeriod()
{
    ManualConsole m;
    QVERIFY(m.setUp());
    ConsoleBackend &c = *m.c;
    LampEngine &engine = *m.engine;
    c.setFaderLevel(desk::kGeneralFader, 4);   // 60 ms
    m.f.parts->driver().enablePlayer();
    QCOMPARE(engine.playerPeriod(), 60);

    c.setSoundMode(ConsoleBackend::SoundMode::Beat);
    QCOMPARE(engine.playerPeriod(), 0);
    QCOMPARE(c.soundMode(), ConsoleBackend::SoundMode::Beat);
    // Without beats the player stays still, however long.
    const quint64 ticksBefore = engine.tickCount();
    engine.advanceTo(engine.manualNowNs() + 2000 * kMs);
    QCOMPARE(engine.tickCount(), ticksBefore);

    // The general fader moved meanwhile: kept for later, not applied.
    c.setFaderLevel(desk::kGeneralFader, 6);   // 90 ms
    QCOMPARE(engine.playerPeriod(), 0);

    // Ten seconds of a 120 BPM click track: one step for each beat heard.
    SoundToLight &light = m.f.parts->sound().light();
    QVERIFY(light.start(kRate, 2));
    m.feed(sf::clickTrack(kRate, 120.0, 10.0), 1000 * kMs);
    const quint64 beats = light.beatCount();
    QVERIFY2(beats >= 15, qPrintable(QStringLiteral("%1 beats heard").arg(beats)));
    QCOMPARE(engine.tickCount() - ticksBefore, beats);
    QCOMPARE(m.f.parts->sound().stepsSent(), beats);

    // Beat off: the fader's period (the one it was moved to) takes over.
    c.setSoundMode(ConsoleBackend::SoundMode::Off);
    QCOMPARE(engine.playerPeriod(), 90);
    const quint64 ticksAfter = engine.tickCount();
    engine.advanceTo(engine.manualNowNs() + 900 * kMs);
    QCOMPARE(engine.tickCount() - ticksAfter, quint64(10));
    // More sound steps nothing now.
    m.feed(sf::clickTrack(kRate, 120.0, 2.0), 11000 * kMs);
    QCOMPARE(engine.tickCount() - ticksAfter, quint64(10));
}

void TestSoundLight::beatNeverStepsTheFlasher()
{
    ManualConsole m;
    QVERIFY(m.setUp());
    LampEngine &engine = *m.engine;
    QCOMPARE(engine.driver(), LampEngine::Driver::Flasher);
    m.c->setSoundMode(ConsoleBackend::SoundMode::Beat);
    const QList<int> reportsBefore = lampPatterns(m.f.board->log());
    const quint64 ticks = engine.tickCount();
    SoundToLight &light = m.f.parts->sound().light();
    QVERIFY(light.start(kRate, 2));
    m.feed(sf::clickTrack(kRate, 120.0, 6.0), 1000 * kMs);
    QVERIFY(light.beatCount() > 0);
    QCOMPARE(engine.tickCount(), ticks);
    QCOMPARE(m.f.parts->sound().stepsSent(), quint64(0));
    QCOMPARE(lampPatterns(m.f.board->log()), reportsBefore);
}

void TestSoundLight::modulatorHoldsAndReleasesTheSoundPattern()
{
    ManualConsole m;
    QVERIFY(m.setUp());
    ConsoleBackend &c = *m.c;
    LampEngine &engine = *m.engine;
    // The show: the flasher at known levels, two ticks in.
    const QList<int> levels = {1, 1, 1, 1, 1, 1, 1, 1};
    for (int k = 0; k < levels.size(); ++k)
        c.setFaderLevel(k, levels.at(k));
    engine.advanceTo(engine.manualNowNs() + 2 * LampEngine::kFlasherPeriodMs * kMs);
    const int showPattern = engine.lastPattern();
    QVERIFY(showPattern >= 0);

    c.setSoundBandChannels(0x03, 0x0C, 0x30);   // bass 1-2, middle 3-4, treble 5-6
    QCOMPARE(c.soundBandChannels(ConsoleBackend::SoundBand::Middle), 0x0C);
    c.setSoundMode(ConsoleBackend::SoundMode::Modulator);
    // Chosen, the mode shows the sound's pattern: dark before any sound.
    QCOMPARE(engine.externalPattern(), 0);
    SoundToLight &light = m.f.parts->sound().light();
    QVERIFY(light.start(kRate, 2));
    // 1 kHz bursts: the middle group lights, no other.
    m.feed(sf::toneBursts(kRate, 1000.0, 4.0, 0.25, 0.25), 1000 * kMs);
    m.feed(sf::tone(kRate, 1000.0, 0.2, 0.5f), 5000 * kMs);
    QCOMPARE(engine.externalPattern(), 0x0C);
    // The flasher keeps ticking underneath, out of the outputs.
    engine.advanceTo(engine.manualNowNs() + 5 * LampEngine::kFlasherPeriodMs * kMs);
    QCOMPARE(engine.lastPattern(), 0x0C);

    // Off: the show's pattern at once, and the show's from then on.
    c.setSoundMode(ConsoleBackend::SoundMode::Off);
    QCOMPARE(engine.externalPattern(), -1);
    engine.advanceTo(engine.manualNowNs() + LampEngine::kFlasherPeriodMs * kMs);
    const QList<int> model = flasherModel(levels, 8);
    QVERIFY(model.contains(engine.lastPattern()));
    QCOMPARE(c.soundMode(), ConsoleBackend::SoundMode::Off);
}

void TestSoundLight::consoleOffKeepsTheSoundPatternAway()
{
    ManualConsole m;
    QVERIFY(m.setUp());
    ConsoleBackend &c = *m.c;
    LampEngine &engine = *m.engine;
    c.setSoundOnsetChannels(0xF0);
    c.setSoundMode(ConsoleBackend::SoundMode::Modulator);
    SoundToLight &light = m.f.parts->sound().light();
    QVERIFY(light.start(kRate, 2));
    m.feed(sf::toneBursts(kRate, 60.0, 3.0, 0.25, 0.25), 1000 * kMs);
    m.feed(sf::tone(kRate, 60.0, 0.2, 0.5f), 4000 * kMs);
    QCOMPARE(engine.externalPattern(), int(SoundToLight::kDefaultBassChannels));

    // Switched off: the lamps go dark and stay so whatever the sound does.
    c.toggleMasterSwitch();
    QCOMPARE(engine.externalPattern(), -1);
    QCOMPARE(engine.lastPattern(), 0);
    m.feed(sf::toneBursts(kRate, 60.0, 1.0, 0.25, 0.25), 4200 * kMs);
    m.feed(sf::tone(kRate, 60.0, 0.2, 0.5f), 5200 * kMs);
    QCOMPARE(engine.externalPattern(), -1);
    QCOMPARE(engine.lastPattern(), 0);
    // On again: the sound's pattern as it stands.
    QVERIFY(m.f.switchOnLinked());
    QCOMPARE(engine.externalPattern(), int(SoundToLight::kDefaultBassChannels));
    // Stopping the sound leaves the mode and releases the lamps.
    c.stopSound();
    QCOMPARE(c.soundMode(), ConsoleBackend::SoundMode::Off);
    QCOMPARE(engine.externalPattern(), -1);
}

void TestSoundLight::soundTempoFeedsTheTapTempo()
{
    ManualConsole m;
    QVERIFY(m.setUp());
    ConsoleBackend &c = *m.c;
    LampEngine &engine = *m.engine;
    m.f.parts->driver().enablePlayer();
    c.useSoundTempo();   // no tempo heard yet: nothing
    QCOMPARE(c.tempoBpm(), 0.0);

    c.setSoundMode(ConsoleBackend::SoundMode::Beat);
    SoundToLight &light = m.f.parts->sound().light();
    QVERIFY(light.start(kRate, 2));
    m.feed(sf::clickTrack(kRate, 120.0, 8.0), 1000 * kMs);
    QVERIFY(qAbs(c.soundBpm() - 120.0) <= 1.0);
    QSignalSpy tempos(&c, &ConsoleBackend::tempoChanged);
    c.useSoundTempo();
    QCOMPARE(tempos.count(), 1);
    QCOMPARE(c.tempoBpm(), c.soundBpm());
    // Beat keeps the period at 0 until it is left; then the tempo's.
    QCOMPARE(engine.playerPeriod(), 0);
    c.setSoundMode(ConsoleBackend::SoundMode::Off);
    QVERIFY(qAbs(engine.playerPeriod() - 500) <= 5);
}

QTEST_GUILESS_MAIN(TestSoundLight)
#include "test_soundlight.moc"
