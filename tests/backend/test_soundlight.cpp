// Sound to light through the façade, on a lamp engine that runs on the
// test's clock: Beat steps the running animation on each beat in place of
// its period and gives the period back; Modulator holds the sound's pattern
// over the show and releases it; switching the sound off, or the console
// off, gives the lamps back exactly as they were; a source that goes away
// gives them back too, and the mode resumes with it; silence offers no
// tempo; without aubio no mode is taken; the status says what is heard,
// and nothing once the sound is stopped.
#include "support/consolefixture.h"
#include "soundfixtures.h"

#include <QSignalSpy>
#include <QtTest>

#include <mutex>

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
    // of 256 frames from audio time startNs (without a capture).
    void feed(const sf::Samples &mono, qint64 startNs)
    {
        SoundToLight &light = f.parts->sound().light();
        const std::vector<float> stereo = sf::onChannels(mono, 2);
        sf::feedInBlocks(stereo, 2, kRate, 256, startNs,
                         [&light](const float *block, int frames, qint64 t) { light.feed(block, frames, t); });
    }
};

// A USB microphone the test plugs and unplugs: the console's capture reads
// it through a reader whose blocks the test sends.
struct TestMicrophone : std::enable_shared_from_this<TestMicrophone>
{
    std::mutex mutex;
    bool present = true;
    bool open = false;
    SoundReader::Events events;   // the open reader's
    SoundSource source{SoundSource::Kind::Input, QStringLiteral("usb-mic"), QStringLiteral("Micro USB")};

    class Reader : public SoundReader
    {
    public:
        explicit Reader(std::shared_ptr<TestMicrophone> mic) : m_mic(std::move(mic)) {}
        ~Reader() override { close(); }
        bool open(const SoundSource &, const Events &events, QString *why) override
        {
            {
                std::lock_guard<std::mutex> lock(m_mic->mutex);
                if (!m_mic->present) {
                    *why = QStringLiteral("absente");
                    return false;
                }
                m_mic->events = events;
                m_mic->open = true;
            }
            events.started(kRate, 2);
            return true;
        }
        void close() override
        {
            std::lock_guard<std::mutex> lock(m_mic->mutex);
            m_mic->open = false;
        }

    private:
        std::shared_ptr<TestMicrophone> m_mic;
    };

    void install(SoundCapture &capture)
    {
        std::shared_ptr<TestMicrophone> self = shared_from_this();
        capture.setSeams([self](SoundSource::Kind) { return std::make_unique<Reader>(self); },
                         [self] {
                             std::lock_guard<std::mutex> lock(self->mutex);
                             QList<SoundSource> list{SoundCapture::defaultSource()};
                             if (self->present)
                                 list << self->source;
                             return list;
                         });
    }

    // Blocks of 256 frames as the microphone would send them.
    void send(const sf::Samples &mono, qint64 startNs)
    {
        const std::vector<float> stereo = sf::onChannels(mono, 2);
        sf::feedInBlocks(stereo, 2, kRate, 256, startNs, [this](const float *block, int frames, qint64 t) {
            std::lock_guard<std::mutex> lock(mutex);
            if (open)
                events.block(block, frames, t);
        });
    }

    void unplug()
    {
        std::lock_guard<std::mutex> lock(mutex);
        present = false;
        if (open && events.lost)
            events.lost(QStringLiteral("débranchée"));
    }

    void plug()
    {
        std::lock_guard<std::mutex> lock(mutex);
        present = true;
    }
};

// The console listens to the microphone (listed, chosen, opened).
bool listenTo(ConsoleBackend &c, ConsoleParts &parts, TestMicrophone &mic)
{
    QSignalSpy changed(c.sound(), &SoundFacet::soundSourceChanged);
    c.sound()->refreshSoundSources();
    if (!QTest::qWaitFor([&] { return c.sound()->soundSources().contains(QStringLiteral("Micro USB")); }, 5000))
        return false;
    c.sound()->chooseSoundSource(int(c.sound()->soundSources().indexOf(QStringLiteral("Micro USB"))));
    return QTest::qWaitFor([&] { return parts.sound().capture().isCapturing(); }, 5000);
}

// Stands for a machine without aubio for as long as it lives.
struct WithoutAubio
{
    WithoutAubio() { SoundAnalyzer::setLibraryName(QStringLiteral("libaubio-absente.so.5")); }
    ~WithoutAubio() { SoundAnalyzer::setLibraryName(QString()); }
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
    void lostSourceGivesTheShowBack_data();
    void lostSourceGivesTheShowBack();
    void stoppedSoundLeavesNoStatus();
    void silenceOffersNoTempo();
    void withoutAubioNoModeIsTaken();
};

void TestSoundLight::beatStepsTheAnimationInPlaceOfItsPeriod()
{
    ManualConsole m;
    QVERIFY(m.setUp());
    ConsoleBackend &c = *m.c;
    LampEngine &engine = *m.engine;
    c.desk()->setFaderLevel(desk::kGeneralFader, 4);   // 60 ms
    m.f.parts->driver().enablePlayer();
    QCOMPARE(engine.playerPeriod(), 60);

    c.sound()->setSoundMode(SoundFacet::SoundMode::Beat);
    QCOMPARE(engine.playerPeriod(), 0);
    QCOMPARE(c.sound()->soundMode(), SoundFacet::SoundMode::Beat);
    // Without beats the player stays still, however long.
    const quint64 ticksBefore = engine.tickCount();
    engine.advanceTo(engine.manualNowNs() + 2000 * kMs);
    QCOMPARE(engine.tickCount(), ticksBefore);

    // The general fader moved meanwhile: kept for later, not applied.
    c.desk()->setFaderLevel(desk::kGeneralFader, 6);   // 90 ms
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
    c.sound()->setSoundMode(SoundFacet::SoundMode::Off);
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
    m.c->sound()->setSoundMode(SoundFacet::SoundMode::Beat);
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
        c.desk()->setFaderLevel(k, levels.at(k));
    engine.advanceTo(engine.manualNowNs() + 2 * LampEngine::kFlasherPeriodMs * kMs);
    const int showPattern = engine.lastPattern();
    QVERIFY(showPattern >= 0);

    c.sound()->setSoundBandChannels(0x03, 0x0C, 0x30);   // bass 1-2, middle 3-4, treble 5-6
    QCOMPARE(c.sound()->soundBandChannels(SoundFacet::SoundBand::Middle), 0x0C);
    c.sound()->setSoundMode(SoundFacet::SoundMode::Modulator);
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
    c.sound()->setSoundMode(SoundFacet::SoundMode::Off);
    QCOMPARE(engine.externalPattern(), -1);
    engine.advanceTo(engine.manualNowNs() + LampEngine::kFlasherPeriodMs * kMs);
    const QList<int> model = flasherModel(levels, 8);
    QVERIFY(model.contains(engine.lastPattern()));
    QCOMPARE(c.sound()->soundMode(), SoundFacet::SoundMode::Off);
}

void TestSoundLight::consoleOffKeepsTheSoundPatternAway()
{
    ManualConsole m;
    QVERIFY(m.setUp());
    ConsoleBackend &c = *m.c;
    LampEngine &engine = *m.engine;
    c.sound()->setSoundOnsetChannels(0xF0);
    c.sound()->setSoundMode(SoundFacet::SoundMode::Modulator);
    SoundToLight &light = m.f.parts->sound().light();
    QVERIFY(light.start(kRate, 2));
    m.feed(sf::toneBursts(kRate, 60.0, 3.0, 0.25, 0.25), 1000 * kMs);
    m.feed(sf::tone(kRate, 60.0, 0.2, 0.5f), 4000 * kMs);
    QCOMPARE(engine.externalPattern(), int(SoundToLight::kDefaultBassChannels));

    // Switched off: the lamps go dark and stay so whatever the sound does.
    c.desk()->toggleSwitch();
    QCOMPARE(engine.externalPattern(), -1);
    // At the next slot of the lamps' pace.
    engine.advanceTo(engine.manualNowNs() + LampEngine::kFlasherPeriodMs * kMs);
    QCOMPARE(engine.lastPattern(), 0);
    m.feed(sf::toneBursts(kRate, 60.0, 1.0, 0.25, 0.25), 4200 * kMs);
    m.feed(sf::tone(kRate, 60.0, 0.2, 0.5f), 5200 * kMs);
    QCOMPARE(engine.externalPattern(), -1);
    QCOMPARE(engine.lastPattern(), 0);
    // On again: the sound's pattern as it stands.
    QVERIFY(m.f.switchOnLinked());
    QCOMPARE(engine.externalPattern(), int(SoundToLight::kDefaultBassChannels));
    // Stopping the sound leaves the mode and releases the lamps.
    c.sound()->stopSound();
    QCOMPARE(c.sound()->soundMode(), SoundFacet::SoundMode::Off);
    QCOMPARE(engine.externalPattern(), -1);
}

void TestSoundLight::soundTempoFeedsTheTapTempo()
{
    ManualConsole m;
    QVERIFY(m.setUp());
    ConsoleBackend &c = *m.c;
    LampEngine &engine = *m.engine;
    m.f.parts->driver().enablePlayer();
    c.sound()->useSoundTempo();   // no tempo heard yet: nothing
    QCOMPARE(c.show()->tempoBpm(), 0.0);

    c.sound()->setSoundMode(SoundFacet::SoundMode::Beat);
    SoundToLight &light = m.f.parts->sound().light();
    QVERIFY(light.start(kRate, 2));
    m.feed(sf::clickTrack(kRate, 120.0, 8.0), 1000 * kMs);
    QVERIFY(qAbs(c.sound()->soundBpm() - 120.0) <= 1.0);
    QSignalSpy tempos(c.show(), &ShowFacet::tempoChanged);
    c.sound()->useSoundTempo();
    QCOMPARE(tempos.count(), 1);
    QCOMPARE(c.show()->tempoBpm(), c.sound()->soundBpm());
    // Beat keeps the period at 0 until it is left; then the tempo's.
    QCOMPARE(engine.playerPeriod(), 0);
    c.sound()->setSoundMode(SoundFacet::SoundMode::Off);
    QVERIFY(qAbs(engine.playerPeriod() - 500) <= 5);
}

// The microphone unplugged: at once the sound's pattern is released and
// the player gets its period back (the fader moves it meanwhile); plugged
// in again, the mode, kept all along, drives the lamps again.
void TestSoundLight::lostSourceGivesTheShowBack_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("Beat") << int(SoundFacet::SoundMode::Beat);
    QTest::newRow("Modulateur") << int(SoundFacet::SoundMode::Modulator);
}

void TestSoundLight::lostSourceGivesTheShowBack()
{
    QFETCH(int, mode);
    const auto soundMode = SoundFacet::SoundMode(mode);
    ManualConsole m;
    QVERIFY(m.setUp());
    ConsoleBackend &c = *m.c;
    LampEngine &engine = *m.engine;
    auto mic = std::make_shared<TestMicrophone>();
    mic->install(m.f.parts->sound().capture());
    c.desk()->setFaderLevel(desk::kGeneralFader, 4);   // 60 ms
    m.f.parts->driver().enablePlayer();
    QVERIFY(listenTo(c, *m.f.parts, *mic));
    c.sound()->setSoundMode(soundMode);
    if (soundMode == SoundFacet::SoundMode::Beat) {
        QCOMPARE(engine.playerPeriod(), 0);
        const quint64 ticks = engine.tickCount();
        mic->send(sf::clickTrack(kRate, 120.0, 6.0), 1000 * kMs);
        QVERIFY(engine.tickCount() > ticks);   // the beats step the player
    } else {
        mic->send(sf::toneBursts(kRate, 60.0, 3.0, 0.25, 0.25), 1000 * kMs);
        mic->send(sf::tone(kRate, 60.0, 0.2, 0.5f), 4000 * kMs);
        QCOMPARE(engine.externalPattern(), int(SoundToLight::kDefaultBassChannels));
    }

    QSignalSpy statuses(c.sound(), &SoundFacet::soundStatusChanged);
    mic->unplug();
    QVERIFY(QTest::qWaitFor([&] { return c.sound()->soundStatus().contains(QStringLiteral("perdue")); }, 3000));
    QCOMPARE(c.sound()->soundStatusShort(), QStringLiteral("Son : source perdue"));
    QVERIFY(c.sound()->soundStatus().contains(QStringLiteral("Micro USB")));
    QCOMPARE(c.sound()->soundMode(), soundMode);
    QCOMPARE(engine.externalPattern(), -1);
    QCOMPARE(engine.playerPeriod(), 60);
    QCOMPARE(c.sound()->soundBpm(), 0.0);
    // The show runs: the player steps at its period.
    const quint64 ticks = engine.tickCount();
    engine.advanceTo(engine.manualNowNs() + 610 * kMs);
    QCOMPARE(engine.tickCount() - ticks, quint64(10));
    c.desk()->setFaderLevel(desk::kGeneralFader, 6);   // 90 ms, at once
    QCOMPARE(engine.playerPeriod(), 90);
    // Still gone at the next tries: the show goes on.
    QTest::qWait(SoundCapture::kRetryMs + 300);
    QCOMPARE(engine.playerPeriod(), 90);
    QCOMPARE(engine.externalPattern(), -1);

    mic->plug();
    QVERIFY(QTest::qWaitFor([&] { return m.f.parts->sound().capture().isCapturing(); }, 3000));
    QCOMPARE(c.sound()->soundStatus(), QStringLiteral("Son capté : Micro USB"));
    QCOMPARE(c.sound()->soundStatusShort(), QStringLiteral("Son : Micro USB"));
    QCOMPARE(c.sound()->soundMode(), soundMode);
    if (soundMode == SoundFacet::SoundMode::Beat) {
        QCOMPARE(engine.playerPeriod(), 0);
        const quint64 before = engine.tickCount();
        mic->send(sf::clickTrack(kRate, 120.0, 6.0), 20000 * kMs);
        QVERIFY(engine.tickCount() > before);
        c.sound()->setSoundMode(SoundFacet::SoundMode::Off);
        QCOMPARE(engine.playerPeriod(), 90);
    } else {
        QCOMPARE(engine.externalPattern(), 0);   // dark until the sound says more
        mic->send(sf::toneBursts(kRate, 60.0, 3.0, 0.25, 0.25), 20000 * kMs);
        mic->send(sf::tone(kRate, 60.0, 0.2, 0.5f), 23000 * kMs);
        QCOMPARE(engine.externalPattern(), int(SoundToLight::kDefaultBassChannels));
    }
    c.sound()->stopSound();
}

// "Arrêter le son": no "heard" message stays, in the status or in the
// status bar's panels (the sound's states are never written there); the
// short form says the same in a few words.
void TestSoundLight::stoppedSoundLeavesNoStatus()
{
    ManualConsole m;
    QVERIFY(m.setUp());
    ConsoleBackend &c = *m.c;
    QStringList panelSix;
    connect(&m.f.parts->panels(), &StatusPanels::textChanged, this, [&](int panel, const QString &text) {
        if (panel == 6)
            panelSix << text;
    });
    auto mic = std::make_shared<TestMicrophone>();
    mic->source.description = QStringLiteral("Monitor of Null Output");
    mic->source.monitoredOutput = QStringLiteral("Null Output");
    mic->source.kind = SoundSource::Kind::Monitor;
    mic->install(m.f.parts->sound().capture());
    QSignalSpy statuses(c.sound(), &SoundFacet::soundStatusChanged);
    c.sound()->refreshSoundSources();
    QVERIFY(QTest::qWaitFor([&] { return c.sound()->soundSources().contains(QStringLiteral("Écoute de Null Output")); }, 5000));
    c.sound()->chooseSoundSource(int(c.sound()->soundSources().indexOf(QStringLiteral("Écoute de Null Output"))));
    QVERIFY(QTest::qWaitFor([&] { return m.f.parts->sound().capture().isCapturing(); }, 5000));
    QCOMPARE(c.sound()->soundStatus(), QStringLiteral("Son capté : Écoute de Null Output"));
    QCOMPARE(c.sound()->soundStatusShort(), QStringLiteral("Son : Null Output"));

    c.sound()->stopSound();
    QCOMPARE(c.sound()->soundStatus(), QString());
    QCOMPARE(c.sound()->soundStatusShort(), QString());
    QVERIFY(!statuses.isEmpty());
    QCOMPARE(statuses.last().at(0).toString(), QString());
    QTest::qWait(SoundCapture::kRetryMs + 300);   // nothing comes back later
    QCOMPARE(c.sound()->soundStatus(), QString());
    for (const QString &text : panelSix)
        QVERIFY2(!text.contains(QStringLiteral("Son")), qPrintable(text));
    QVERIFY(!m.f.parts->panels().text(6).contains(QStringLiteral("Son")));

    // A long name is cut to the short form's length.
    {
        std::lock_guard<std::mutex> lock(mic->mutex);
        mic->source = SoundSource{SoundSource::Kind::Input, QStringLiteral("long"),
                                  QStringLiteral("Interface audio USB à huit entrées du studio")};
    }
    c.sound()->refreshSoundSources();
    QVERIFY(QTest::qWaitFor([&] { return c.sound()->soundSources().contains(mic->source.description); }, 5000));
    c.sound()->chooseSoundSource(int(c.sound()->soundSources().indexOf(mic->source.description)));
    QVERIFY(QTest::qWaitFor([&] { return m.f.parts->sound().capture().isCapturing(); }, 5000));
    QVERIFY2(c.sound()->soundStatusShort().size() <= SoundFacet::kSoundStatusShortChars, qPrintable(c.sound()->soundStatusShort()));
    QVERIFY2(c.sound()->soundStatusShort().startsWith(QStringLiteral("Son : Interface audio")), qPrintable(c.sound()->soundStatusShort()));
    QVERIFY(c.sound()->soundStatus().endsWith(mic->source.description));
    c.sound()->stopSound();
}

// Seconds of exact zeros in Beat: no tempo, no step, nothing to adopt.
void TestSoundLight::silenceOffersNoTempo()
{
    ManualConsole m;
    QVERIFY(m.setUp());
    ConsoleBackend &c = *m.c;
    LampEngine &engine = *m.engine;
    m.f.parts->driver().enablePlayer();
    c.sound()->setSoundMode(SoundFacet::SoundMode::Beat);
    SoundToLight &light = m.f.parts->sound().light();
    QVERIFY(light.start(kRate, 2));
    QSignalSpy tempos(c.show(), &ShowFacet::tempoChanged);
    const quint64 ticks = engine.tickCount();
    for (int second = 0; second < 6; ++second) {
        m.feed(sf::silence(kRate, 1.0), (1000 + 1000 * second) * kMs);
        QCOMPARE(c.sound()->soundBpm(), 0.0);
    }
    QCOMPARE(engine.tickCount(), ticks);
    c.sound()->useSoundTempo();
    QCOMPARE(tempos.count(), 0);
    QCOMPARE(c.show()->tempoBpm(), 0.0);
    QCOMPARE(engine.playerPeriod(), 0);
}

// Without aubio: said in French with the reason, and no mode, source or
// file is taken.
void TestSoundLight::withoutAubioNoModeIsTaken()
{
    WithoutAubio without;
    ManualConsole m;
    QVERIFY(m.setUp());
    ConsoleBackend &c = *m.c;
    LampEngine &engine = *m.engine;
    c.desk()->setFaderLevel(desk::kGeneralFader, 4);   // 60 ms
    m.f.parts->driver().enablePlayer();
    QSignalSpy statuses(c.sound(), &SoundFacet::soundStatusChanged);
    QVERIFY(c.sound()->soundAnalysisProblem().startsWith(
        QStringLiteral("Analyse du son indisponible : bibliothèque aubio introuvable")));
    c.sound()->setSoundMode(SoundFacet::SoundMode::Beat);
    QCOMPARE(c.sound()->soundMode(), SoundFacet::SoundMode::Off);
    QCOMPARE(engine.playerPeriod(), 60);
    QCOMPARE(c.sound()->soundStatus(), c.sound()->soundAnalysisProblem());
    QCOMPARE(c.sound()->soundStatusShort(), QStringLiteral("Son : analyse indisponible"));
    QCOMPARE(statuses.count(), 1);
    c.sound()->chooseSoundSource(0);
    QVERIFY(!m.f.parts->sound().capture().isActive());
    QString error;
    QVERIFY(!c.sound()->playSoundFile(m.f.folder() + QStringLiteral("/param.ini"), &error));
    QCOMPARE(error, c.sound()->soundAnalysisProblem());
}

QTEST_GUILESS_MAIN(TestSoundLight)
#include "test_soundlight.moc"
