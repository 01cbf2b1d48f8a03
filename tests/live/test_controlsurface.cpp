#include <QSignalSpy>
#include <QTest>

#include "backend/deskcontrols.h"

#include "live/controlsurface.h"
#include "midi/midihub.h"
#include "support/consolefixture.h"
#include "support/midifakes.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <memory>

using jdl::ConsoleBackend;
using jdl::DeskFacet;
using jdl::ShowFacet;
using jdl::SoundFacet;
using jdl::ControlSurface;
using jdl::MidiControl;
using jdl::MidiHub;
using jdl::testing::FakeMidiTransport;

namespace {

const jdl::MidiPortInfo kPadsIn{QStringLiteral("pads:out (JACK)"), QStringLiteral("JACK pads")};
const jdl::MidiPortInfo kPadsOut{QStringLiteral("pads:in (JACK)"), QStringLiteral("JACK pads")};
const jdl::MidiPortInfo kKeysIn{QStringLiteral("Keys:Keys MIDI 1 (ALSA)"), QStringLiteral("ALSA Keys")};

QByteArray msg(int status, int a, int b)
{
    QByteArray out;
    out.append(static_cast<char>(status)).append(static_cast<char>(a)).append(static_cast<char>(b));
    return out;
}
QByteArray noteOn(int note, int channel = 0) { return msg(0x90 | channel, note, 100); }
QByteArray noteOff(int note, int channel = 0) { return msg(0x80 | channel, note, 0); }
QByteArray cc(int number, int value, int channel = 0) { return msg(0xB0 | channel, number, value); }

MidiControl ccControl(int number, int channel = 0) { return {MidiControl::Kind::ControlChange, channel, number}; }
MidiControl noteControl(int number, int channel = 0) { return {MidiControl::Kind::Note, channel, number}; }

constexpr int kChase = 6;   // "Chennillard"

// A console with a virtual board, a scripted MIDI controller (one input,
// one output of the same device) and the control surface on both.
struct SurfaceRig
{
    jdl::e2e::ConsoleFixture console;
    FakeMidiTransport transport;
    std::unique_ptr<MidiHub> hub;
    std::unique_ptr<ControlSurface> surface;

    SurfaceRig()
    {
        transport.inputPorts = {kPadsIn};
        transport.outputPorts = {kPadsOut};
        hub = std::make_unique<MidiHub>(transport);
        hub->start(60 * 1000);
        surface = std::make_unique<ControlSurface>(*console.console, hub.get());
    }
    ~SurfaceRig()
    {
        surface.reset();
        hub.reset();
    }

    ConsoleBackend &desk() { return *console.console; }

    // Plays a message into the controller's input and hands the queued
    // delivery to the surface.
    void play(const QByteArray &bytes, qint64 arrivalNs = 0)
    {
        QVERIFY(transport.play(kPadsIn.name, bytes, arrivalNs));
        QCoreApplication::sendPostedEvents();
    }
    QList<QByteArray> feedback() const { return transport.sent.value(kPadsOut.name); }
    void playOn(const jdl::MidiPortInfo &input, const QByteArray &bytes)
    {
        QVERIFY(transport.play(input.name, bytes));
        QCoreApplication::sendPostedEvents();
    }
    // Unplugs an input: gone from two listings in a row, the hub takes it
    // for gone.
    void unplug(const jdl::MidiPortInfo &input)
    {
        transport.inputPorts.removeAll(input);
        hub->pollPorts();
        hub->pollPorts();
    }
};

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestControlSurface : public QObject
{
    Q_OBJECT
private slots:
    void fadersFollowControlChanges_data();
    void fadersFollowControlChanges();
    void buttonsActOnPressOnly();
    void blackoutFlashAndTapAct();
    void learnBindsTheNextAcceptedControl();
    void learnMovesAControlFromItsOldTarget();
    void everyControlOfTheRegistryCanBeLearnt();
    void feedbackOnlyOnChange();
    void bindingsSurviveARestartAndClear();
    void badLinesAreReportedAndSkipped_data();
    void badLinesAreReportedAndSkipped();
    void aBindingThatCannotBeSavedIsReported();
    void holdsBelongToTheirSource();
    void anInputGoneReleasesOnlyItsHolds();
    void handEditsSurviveLearnAndClear_data();
    void handEditsSurviveLearnAndClear();
    void anUnreadableFileIsNeverReplaced_data();
    void anUnreadableFileIsNeverReplaced();
};

void TestControlSurface::fadersFollowControlChanges_data()
{
    QTest::addColumn<int>("fader");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("level");

    QTest::newRow("pulled down: bottom, slowest") << 0 << 0 << 20;
    QTest::newRow("pushed up: top, channel off") << 0 << 127 << 0;
    QTest::newRow("middle") << 3 << 64 << 10;
    QTest::newRow("rounds to the nearest level") << 7 << 70 << 9;
    QTest::newRow("general at the top: player stopped") << 8 << 127 << 0;
    QTest::newRow("general") << 8 << 32 << 15;
}

void TestControlSurface::fadersFollowControlChanges()
{
    QFETCH(int, fader);
    QFETCH(int, value);
    QFETCH(int, level);

    SurfaceRig rig;
    QVERIFY(rig.surface->loadBindings().isEmpty());
    const QString target = jdl::deskcontrol::fader(fader);
    QVERIFY(rig.surface->bindings().isEmpty());
    // Bound by learning, so the path an operator takes is the one tested.
    rig.surface->setLearning(true);
    QVERIFY(rig.surface->armTarget(target));
    rig.play(cc(7, 1));
    QCOMPARE(rig.surface->bindings().control(target), ccControl(7));

    QSignalSpy periods(rig.desk().show(), &ShowFacet::playerPeriodChanged);
    rig.play(cc(7, value));
    QCOMPARE(rig.desk().desk()->level(fader), level);
    QCOMPARE(rig.desk().desk()->gaugeValue(fader), 20 - level);
    // A level from MIDI is a knob position, as a drag leaves it.
    QCOMPARE(jdl::desk::levelForTop(rig.desk().desk()->knobTop(fader)), level);
    // As after every drag, the general fader sets the player's period.
    QCOMPARE(periods.count(), 1);
    QCOMPARE(periods.last().at(0).toInt(), 15 * rig.desk().desk()->level(jdl::desk::kGeneralFader));
    // The other faders stay where they were.
    for (int k = 0; k < DeskFacet::kFaderCount; ++k)
        if (k != fader)
            QCOMPARE(rig.desk().desk()->knobTop(k), jdl::desk::kKnobStartTops[static_cast<size_t>(k)]);
    // A note on the fader's number moves nothing.
    const int top = rig.desk().desk()->knobTop(fader);
    rig.play(noteOn(7));
    QCOMPARE(rig.desk().desk()->knobTop(fader), top);
}

void TestControlSurface::buttonsActOnPressOnly()
{
    SurfaceRig rig;
    rig.surface->setLearning(true);
    rig.surface->armTarget(QStringLiteral("interrupteur"));
    rig.play(noteOn(40));
    rig.play(noteOff(40));
    rig.surface->armTarget(QStringLiteral("test-lampes"));
    rig.play(cc(20, 127));
    rig.play(cc(20, 0));
    rig.surface->armTarget(jdl::deskcontrol::animationButton(kChase));
    rig.play(noteOn(41, 9));
    rig.play(noteOff(41, 9));
    rig.surface->setLearning(false);
    // Learning acted on nothing.
    QVERIFY(!rig.desk().desk()->isSwitchedOn());
    QVERIFY(!rig.desk().desk()->isLampTestOn());

    rig.play(noteOn(40));
    QVERIFY(rig.desk().desk()->isSwitchedOn());
    rig.play(noteOn(40));   // no release in between: the same press
    rig.play(noteOff(40));
    QVERIFY(rig.desk().desk()->isSwitchedOn());
    rig.play(noteOn(40, 1));   // same note, other channel: not bound
    QVERIFY(rig.desk().desk()->isSwitchedOn());

    rig.play(noteOn(41, 9));
    QVERIFY(rig.desk().show()->isAnimationButtonActive(kChase));
    rig.play(noteOff(41, 9));
    rig.play(noteOn(41, 9));
    QVERIFY(!rig.desk().show()->isAnimationButtonActive(kChase));

    // A control change presses from 64 on; values in between are no edge.
    rig.play(cc(20, 64));
    QVERIFY(rig.desk().desk()->isLampTestOn());
    // The lamp path may run on a thread of its own: the pattern comes soon.
    QVERIFY(QTest::qWaitFor([&] { return rig.desk().desk()->lastLampPattern() == 255; }, 3000));
    rig.play(cc(20, 100));
    rig.play(cc(20, 63));
    rig.play(cc(20, 0));
    QVERIFY(rig.desk().desk()->isLampTestOn());
    rig.play(cc(20, 127));
    QVERIFY(!rig.desk().desk()->isLampTestOn());
    QVERIFY(QTest::qWaitFor([&] { return rig.desk().desk()->lastLampPattern() == 0; }, 3000));

    rig.play(noteOn(40));   // released since: a new press
    QVERIFY(!rig.desk().desk()->isSwitchedOn());
}

void TestControlSurface::blackoutFlashAndTapAct()
{
    SurfaceRig rig;
    rig.surface->setLearning(true);
    const QStringList targets = {QStringLiteral("blackout"), QStringLiteral("flash"), QStringLiteral("tap")};
    for (int i = 0; i < targets.size(); ++i) {
        QVERIFY(rig.surface->armTarget(targets.at(i)));
        rig.play(noteOn(50 + i));
    }
    rig.surface->setLearning(false);
    rig.desk().desk()->toggleSwitch();

    // The binding notes were never released: their releases act on nothing.
    for (int i = 0; i < targets.size(); ++i)
        rig.play(noteOff(50 + i));
    QVERIFY(!rig.desk().desk()->isBlackoutOn() && !rig.desk().desk()->isFlashOn());
    QCOMPARE(rig.desk().show()->tempoBpm(), 0.0);

    // Blackout: each press toggles it, the release does nothing; its pad is
    // lit while it is on.
    rig.play(noteOn(50));
    rig.play(noteOff(50));
    QVERIFY(rig.desk().desk()->isBlackoutOn());
    QCOMPARE(rig.feedback().last(), jdl::midiNoteOn(0, 50, 127));
    rig.play(noteOn(50));
    QVERIFY(!rig.desk().desk()->isBlackoutOn());
    QCOMPARE(rig.feedback().last(), jdl::midiNoteOff(0, 50));
    rig.play(noteOff(50));

    // Flash: while the pad is held.
    rig.play(noteOn(51));
    QVERIFY(rig.desk().desk()->isFlashOn());
    QCOMPARE(rig.feedback().last(), jdl::midiNoteOn(0, 51, 127));
    rig.play(noteOff(51));
    QVERIFY(!rig.desk().desk()->isFlashOn());
    QCOMPARE(rig.feedback().last(), jdl::midiNoteOff(0, 51));

    // Tap: the tempo counts from the messages' arrival times, however late
    // they are handled.
    const qint64 t0 = 5'000'000'000'000;
    for (int beat = 0; beat < 3; ++beat) {
        rig.play(noteOn(52), t0 + beat * 500'000'000LL);
        rig.play(noteOff(52), t0 + beat * 500'000'000LL + 50'000'000LL);
    }
    QCOMPARE(rig.desk().show()->tempoBpm(), 120.0);
    QCOMPARE(rig.desk().show()->playerPeriod(), 500);

    // Nothing else of the desk moved.
    QVERIFY(rig.desk().desk()->isSwitchedOn());
    QVERIFY(!rig.desk().desk()->isLampTestOn());
    QCOMPARE(rig.desk().show()->currentAnimation(), 0);
    for (int i = 0; i < ShowFacet::kAnimationButtonCount; ++i)
        QVERIFY(!rig.desk().show()->isAnimationButtonActive(i));
}

void TestControlSurface::learnBindsTheNextAcceptedControl()
{
    SurfaceRig rig;
    QSignalSpy armed(rig.surface.get(), &ControlSurface::armedTargetChanged);
    const QString fader = jdl::deskcontrol::fader(1);
    QVERIFY(!rig.surface->armTarget(fader));   // not in learn mode
    rig.surface->setLearning(true);
    QVERIFY(rig.surface->armTarget(fader));

    // A note cannot drive a fader: still armed.
    rig.play(noteOn(10));
    QVERIFY(rig.surface->armedTarget().has_value());
    const int top = rig.desk().desk()->knobTop(1);
    rig.play(cc(3, 127));
    QVERIFY(!rig.surface->armedTarget().has_value());
    QCOMPARE(rig.surface->bindings().control(fader), ccControl(3));
    QCOMPARE(rig.desk().desk()->knobTop(1), top);   // the binding move does not act
    rig.play(cc(3, 127));
    QCOMPARE(rig.desk().desk()->level(1), 0);

    // A note off left over binds nothing; the note on does.
    const QString sw = QStringLiteral("interrupteur");
    QVERIFY(rig.surface->armTarget(sw));
    rig.play(noteOff(60));
    QVERIFY(rig.surface->armedTarget().has_value());
    rig.play(noteOn(61));
    QCOMPARE(rig.surface->bindings().control(sw), noteControl(61));
    QVERIFY(!rig.desk().desk()->isSwitchedOn());

    // Leaving learn mode disarms.
    rig.surface->armTarget(QStringLiteral("test-lampes"));
    rig.surface->setLearning(false);
    QVERIFY(!rig.surface->armedTarget().has_value());
    rig.play(noteOn(70));
    QVERIFY(!rig.surface->bindings().control(QStringLiteral("test-lampes")).has_value());
    QVERIFY(armed.count() >= 4);
}

// The controls with no place on the desk, or that no MIDI control could
// drive before the registry: learnt as any other, and their value goes back
// to the controller when the desk moves them.
void TestControlSurface::everyControlOfTheRegistryCanBeLearnt()
{
    SurfaceRig rig;
    rig.surface->setLearning(true);
    const QList<QPair<QString, QByteArray>> learnt = {
        {QStringLiteral("mode-son"), cc(20, 0)},       {QStringLiteral("pause-sequence"), cc(21, 0)},
        {QStringLiteral("levier-table"), noteOn(60)},  {QStringLiteral("levier-auxiliaires"), noteOn(61)},
        {QStringLiteral("entree-dmx"), noteOn(62)},    {QStringLiteral("pas-par-temps"), noteOn(63)},
        {QStringLiteral("lampe 3"), noteOn(64)},
    };
    for (const auto &entry : learnt) {
        QVERIFY2(rig.surface->armTarget(entry.first), qPrintable(entry.first));
        rig.play(entry.second);
        QVERIFY2(rig.surface->bindings().control(entry.first).has_value(), qPrintable(entry.first));
    }
    rig.surface->setLearning(false);
    for (int note = 60; note <= 64; ++note)
        rig.play(noteOff(note));
    // A lamp by hand, before the flasher runs.
    rig.play(noteOn(64));
    QVERIFY(QTest::qWaitFor([&] { return rig.desk().desk()->isLampLit(2); }, 3000));
    rig.desk().desk()->toggleSwitch();

    // A choice over a control change's travel, a level over its own.
    rig.play(cc(20, 90));
    QCOMPARE(rig.desk().sound()->soundMode(), SoundFacet::SoundMode::Modulator);
    const int sentBefore = int(rig.feedback().size());
    rig.play(cc(21, 127));
    QCOMPARE(rig.desk().show()->sequencePause(), ShowFacet::kMaxSequencePause);
    // Not sent back to the fader that moved it (the lamp's pad flashes on).
    for (const QByteArray &sent : rig.feedback().mid(sentBefore))
        QVERIFY2(!(sent.size() == 3 && (quint8(sent[0]) & 0xF0) == 0xB0 && sent[1] == 21), sent.toHex().constData());
    rig.play(cc(21, 0));
    QCOMPARE(rig.desk().show()->sequencePause(), ShowFacet::kMinSequencePause);
    // Buttons: a lever flips on each press, steps per beat go on.
    rig.play(noteOn(60));
    QCOMPARE(rig.desk().desk()->tableLeverState(), 1);
    rig.play(noteOff(60));
    rig.play(noteOn(60));
    QCOMPARE(rig.desk().desk()->tableLeverState(), 0);
    rig.play(noteOn(61));
    QCOMPARE(rig.desk().desk()->auxLeverState(), 1);
    rig.play(noteOn(63));
    QCOMPARE(rig.desk().show()->stepsPerBeat(), 2);
    rig.play(noteOn(62));
    QVERIFY(rig.desk().dmx()->dmxSettings().inputOn);
    rig.play(noteOff(62));
    rig.play(noteOn(62));
    QVERIFY(!rig.desk().dmx()->dmxSettings().inputOn);

    // Feedback follows the control whoever moved it: the pause set from
    // the window goes back as its place on the travel.
    rig.desk().show()->setSequencePause(16);
    QCOMPARE(rig.feedback().last(), cc(21, (15 * 127 * 2 + 29) / 58));
    rig.desk().sound()->setSoundMode(SoundFacet::SoundMode::Off);
    QCOMPARE(rig.feedback().last(), cc(20, 0));
}

void TestControlSurface::learnMovesAControlFromItsOldTarget()
{
    SurfaceRig rig;
    rig.surface->setLearning(true);
    const QString first = jdl::deskcontrol::animationButton(0);
    const QString second = jdl::deskcontrol::animationButton(1);
    rig.surface->armTarget(first);
    rig.play(noteOn(36));
    rig.surface->armTarget(first);
    rig.play(noteOn(37));   // the target's control is replaced
    rig.surface->armTarget(second);
    rig.play(noteOn(37));   // and the control moves to another target
    QVERIFY(!rig.surface->bindings().control(first).has_value());
    QCOMPARE(rig.surface->bindings().control(second), noteControl(37));
    QCOMPARE(rig.surface->bindings().all().size(), 1);
}

void TestControlSurface::feedbackOnlyOnChange()
{
    SurfaceRig rig;
    rig.surface->setLearning(true);
    rig.surface->armTarget(QStringLiteral("interrupteur"));
    rig.play(noteOn(40));
    rig.surface->armTarget(jdl::deskcontrol::animationButton(kChase));
    rig.play(cc(41, 127));
    rig.surface->setLearning(false);
    // Each binding sent its pad's state once: dark.
    QCOMPARE(rig.feedback(), (QList<QByteArray>{noteOff(40), cc(41, 0)}));

    rig.transport.sent.clear();
    rig.play(noteOff(40));
    rig.play(noteOn(40));   // switch on
    QCOMPARE(rig.feedback(), QList<QByteArray>{msg(0x90, 40, 127)});
    rig.transport.sent.clear();
    rig.play(cc(41, 0));
    rig.play(cc(41, 127));   // Chennillard on
    QCOMPARE(rig.feedback(), QList<QByteArray>{cc(41, 127)});

    // Changes that leave the bound buttons as they were send nothing.
    rig.transport.sent.clear();
    rig.surface->refreshFeedback();
    rig.desk().desk()->toggleLampTest();
    rig.desk().desk()->dragPointer(1000, 2000);
    QVERIFY(rig.feedback().isEmpty());

    // The desk's own click lights and darkens the pads too.
    rig.desk().show()->clickAnimationButton(kChase);
    QCOMPARE(rig.feedback(), QList<QByteArray>{cc(41, 0)});

    // A controller's output that comes back gets every state again.
    rig.transport.sent.clear();
    rig.transport.outputPorts.clear();
    rig.hub->pollPorts();
    rig.transport.outputPorts = {kPadsOut};
    rig.hub->pollPorts();
    QCOMPARE(rig.feedback(), (QList<QByteArray>{cc(41, 0), msg(0x90, 40, 127)}));

    // A lit pad whose binding is cleared goes dark.
    rig.transport.sent.clear();
    rig.surface->clearBinding(QStringLiteral("interrupteur"));
    QCOMPARE(rig.feedback(), QList<QByteArray>{noteOff(40)});
}

void TestControlSurface::bindingsSurviveARestartAndClear()
{
    SurfaceRig rig;
    rig.surface->setLearning(true);
    rig.surface->armTarget(jdl::deskcontrol::fader(8));
    rig.play(cc(8, 0, 15));
    rig.surface->armTarget(jdl::deskcontrol::animationButton(14));
    rig.play(noteOn(99, 9));
    rig.surface->armTarget(QStringLiteral("tap"));
    rig.play(cc(64, 127));

    const QList<QPair<QString, MidiControl>> expected = {
        {jdl::deskcontrol::fader(8), ccControl(8, 15)},
        {jdl::deskcontrol::animationButton(14), noteControl(99, 9)},
        {QStringLiteral("tap"), ccControl(64)},
    };
    {
        // A console started again on the same folder.
        ControlSurface again(rig.desk(), nullptr);
        QVERIFY(again.loadBindings().isEmpty());
        QCOMPARE(again.bindings().all(), expected);
    }
    const auto lines = jdl::readTextLines(rig.surface->bindingsPath());
    QVERIFY(lines);
    QVERIFY(lines->contains(QStringLiteral("general = cc 16 8")));
    QVERIFY(lines->contains(QStringLiteral("bouton 15 = note 10 99")));
    QVERIFY(lines->contains(QStringLiteral("tap = cc 1 64")));

    rig.surface->clearBinding(jdl::deskcontrol::animationButton(14));
    {
        ControlSurface again(rig.desk(), nullptr);
        again.loadBindings();
        QCOMPARE(again.bindings().all(), (QList<QPair<QString, MidiControl>>{expected.at(0), expected.at(2)}));
    }
    rig.surface->clearAllBindings();
    {
        ControlSurface again(rig.desk(), nullptr);
        QVERIFY(again.loadBindings().isEmpty());
        QVERIFY(again.bindings().isEmpty());
    }
    // Cleared, the controls act no more.
    rig.play(cc(8, 127, 15));
    QCOMPARE(rig.desk().desk()->knobTop(8), jdl::desk::kKnobStartTops[8]);
}

void TestControlSurface::badLinesAreReportedAndSkipped_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("why");

    QTest::newRow("no equals sign") << "fader 1 cc 1 7" << "« = » manque";
    QTest::newRow("unknown target") << "fader 9 = cc 1 7" << "cible inconnue « fader 9 »";
    QTest::newRow("button 16") << "bouton 16 = note 1 1" << "cible inconnue";
    QTest::newRow("channel 0") << "flash = note 0 1" << "commande MIDI illisible « note 0 1 »";
    QTest::newRow("channel 17") << "flash = note 17 1" << "commande MIDI illisible";
    QTest::newRow("number 128") << "flash = cc 1 128" << "commande MIDI illisible";
    QTest::newRow("not a control") << "flash = pitch 1 2" << "commande MIDI illisible";
    QTest::newRow("trailing words") << "flash = cc 1 2 3" << "commande MIDI illisible";
    QTest::newRow("a note on a fader") << "fader 2 = note 1 5" << "« fader 2 » se règle par un contrôleur (cc)";
    QTest::newRow("target bound twice") << "interrupteur = cc 1 99" << "déjà attribué ligne 2";
    QTest::newRow("control bound twice") << "flash = note 1 40" << "déjà attribué ligne 2";
}

void TestControlSurface::badLinesAreReportedAndSkipped()
{
    QFETCH(QString, line);
    QFETCH(QString, why);

    SurfaceRig rig;
    const QString path = rig.console.file(QStringLiteral("midi.txt"));
    jdl::e2e::writeLines(path, {QStringLiteral("# mes commandes"),
                                QStringLiteral("interrupteur = note 1 40"),
                                QString(),
                                line,
                                QStringLiteral("  FADER 3  =  CC 1 7  ")});
    const QStringList problems = rig.surface->loadBindings();
    QCOMPARE(problems.size(), 1);
    QVERIFY2(problems.at(0).startsWith(QDir::toNativeSeparators(path) + QStringLiteral(", ligne 4 : ")),
             qPrintable(problems.at(0)));
    QVERIFY2(problems.at(0).contains(why), qPrintable(problems.at(0)));
    // The good lines around it are kept.
    QCOMPARE(rig.surface->bindings().all(),
             (QList<QPair<QString, MidiControl>>{{jdl::deskcontrol::fader(2), ccControl(7)},
                                                    {QStringLiteral("interrupteur"), noteControl(40)}}));
}

void TestControlSurface::aBindingThatCannotBeSavedIsReported()
{
    SurfaceRig rig;
    // A folder where the file should be.
    QVERIFY(QDir(rig.console.folder()).mkdir(QStringLiteral("midi.txt")));
    QStringList problems = rig.surface->loadBindings();
    QCOMPARE(problems.size(), 1);
    QVERIFY2(problems.at(0).startsWith(QStringLiteral("Ceci est un dossier")), qPrintable(problems.at(0)));

    QSignalSpy errors(rig.surface.get(), &ControlSurface::errorMessage);
    rig.surface->setLearning(true);
    rig.surface->armTarget(QStringLiteral("flash"));
    rig.play(noteOn(1));
    QCOMPARE(errors.count(), 1);
    QVERIFY2(errors.at(0).at(0).toString().contains(QStringLiteral("midi.txt")),
             qPrintable(errors.at(0).at(0).toString()));
    // The binding holds for this session all the same.
    QCOMPARE(rig.surface->bindings().control(QStringLiteral("flash")), noteControl(1));
}

// A pad and a key both holding flash: letting go of one keeps it on, and
// a cleared binding lets go of what its pad held.
void TestControlSurface::holdsBelongToTheirSource()
{
    SurfaceRig rig;
    rig.surface->setLearning(true);
    rig.surface->armTarget(QStringLiteral("flash"));
    rig.play(noteOn(51));
    rig.play(noteOff(51));
    rig.surface->setLearning(false);
    rig.desk().desk()->toggleSwitch();
    ConsoleBackend &c = rig.desk();
    QSignalSpy flashes(c.desk(), &DeskFacet::flashChanged);

    // Pad first, key released first.
    rig.play(noteOn(51));
    c.desk()->holdFlash(true);   // the keyboard's N
    QVERIFY(c.desk()->isFlashOn());
    c.desk()->holdFlash(false);
    QVERIFY(c.desk()->isFlashOn());   // the pad still holds it
    QVERIFY(c.desk()->isFlashHeldBy(jdl::HoldSource::midiInput(kPadsIn.name)));
    rig.play(noteOff(51));
    QVERIFY(!c.desk()->isFlashOn());

    // Key first, pad released first.
    c.desk()->holdFlash(true);
    rig.play(noteOn(51));
    rig.play(noteOff(51));
    QVERIFY(c.desk()->isFlashOn());   // the key still holds it
    c.desk()->holdFlash(false);
    QVERIFY(!c.desk()->isFlashOn());
    QCOMPARE(flashes.count(), 4);   // on, off, on, off: never a flicker between

    // The flash pad's binding cleared while it is held: the flash ends.
    rig.play(noteOn(51));
    QVERIFY(c.desk()->isFlashOn());
    rig.surface->clearBinding(QStringLiteral("flash"));
    QVERIFY(!c.desk()->isFlashOn());
}

// An input that disappears lets go of its own holds only, and says so.
void TestControlSurface::anInputGoneReleasesOnlyItsHolds()
{
    SurfaceRig rig;
    rig.transport.inputPorts = {kPadsIn, kKeysIn};
    rig.hub->pollPorts();
    QCOMPARE(rig.surface->midiInputs(), (QStringList{kPadsIn.name, kKeysIn.name}));
    rig.surface->setLearning(true);
    rig.surface->armTarget(QStringLiteral("flash"));
    rig.play(noteOn(51));
    rig.play(noteOff(51));
    rig.surface->setLearning(false);
    ConsoleBackend &c = rig.desk();
    c.desk()->toggleSwitch();
    QSignalSpy errors(rig.surface.get(), &ControlSurface::notice);
    QSignalSpy inputs(rig.surface.get(), &ControlSurface::midiInputsChanged);

    // Both inputs hold flash, the keyboard holds blackout: the pads go,
    // the keys' flash and the keyboard's blackout stay.
    rig.playOn(kPadsIn, noteOn(51));
    rig.playOn(kKeysIn, noteOn(51));
    c.desk()->holdBlackout(true);
    rig.unplug(kPadsIn);
    QCOMPARE(inputs.count(), 1);
    QCOMPARE(inputs.last().at(0).toStringList(), QStringList{kKeysIn.name});
    QVERIFY(c.desk()->isFlashOn() && c.desk()->isBlackoutOn());
    QVERIFY(!c.desk()->isFlashHeldBy(jdl::HoldSource::midiInput(kPadsIn.name)));
    QCOMPARE(errors.count(), 1);   // the pads' hold let go, though another still holds
    QCOMPARE(errors.last().at(0).toString(),
             QStringLiteral("Contrôleur MIDI débranché : pads:out (JACK) ; flash relâché"));

    // The keys go, holding flash: it ends now; the blackout held by the
    // keyboard stays.
    rig.unplug(kKeysIn);
    QVERIFY(!c.desk()->isFlashOn());
    QVERIFY(c.desk()->isBlackoutOn());
    QCOMPARE(errors.count(), 2);
    QVERIFY2(errors.last().at(0).toString().contains(kKeysIn.name), qPrintable(errors.last().at(0).toString()));
    c.desk()->holdBlackout(false);
    QVERIFY(!c.desk()->isBlackoutOn());

    // An input gone holding nothing is not worth a word.
    rig.transport.inputPorts = {kPadsIn};
    rig.hub->pollPorts();
    rig.unplug(kPadsIn);
    QCOMPARE(errors.count(), 2);

    // A press that was on its way when its input went never holds: it
    // would have nobody left to let it go.
    rig.transport.inputPorts = {kPadsIn};
    rig.hub->pollPorts();
    QVERIFY(rig.transport.play(kPadsIn.name, noteOn(51)));   // queued, not yet handed over
    rig.unplug(kPadsIn);
    QCoreApplication::sendPostedEvents();
    QVERIFY(!c.desk()->isFlashOn());
}

// midi.txt edited by hand, then a learn or a clear: every byte the console
// did not change stays.
void TestControlSurface::handEditsSurviveLearnAndClear_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("action");   // "target = control" to learn, "-target" to clear, "-*" for all
    QTest::addColumn<QByteArray>("expected");

    const QByteArray hand("# mes r\xE9glages\r\n"
                          "fader 1 = cc 1 7\r\n"
                          "bidule \x01 illisible\r\n"
                          "  FLASH =  note 10 40 \r\n"
                          "\r\n"
                          "# fin\r\n");
    QTest::newRow("learn: the target's line replaced in place")
        << hand << "fader 1 = cc 1 9"
        << QByteArray("# mes r\xE9glages\r\nfader 1 = cc 1 9\r\nbidule \x01 illisible\r\n"
                      "  FLASH =  note 10 40 \r\n\r\n# fin\r\n");
    QTest::newRow("learn: a new target's line added at the end")
        << hand << "blackout = note 10 41" << hand + "blackout = note 10 41\r\n";
    QTest::newRow("learn what the file says: nothing moves") << hand << "flash = note 10 40" << hand;
    QTest::newRow("learn a control bound elsewhere: its old line goes")
        << hand << "tap = note 10 40"
        << QByteArray("# mes r\xE9glages\r\nfader 1 = cc 1 7\r\nbidule \x01 illisible\r\n"
                      "\r\n# fin\r\ntap = note 10 40\r\n");
    QTest::newRow("clear: the target's line removed")
        << hand << "-flash"
        << QByteArray("# mes r\xE9glages\r\nfader 1 = cc 1 7\r\nbidule \x01 illisible\r\n\r\n# fin\r\n");
    QTest::newRow("clear all: comments and unreadable lines stay")
        << hand << "-*" << QByteArray("# mes r\xE9glages\r\nbidule \x01 illisible\r\n\r\n# fin\r\n");
    QTest::newRow("last line without an end")
        << QByteArray("fader 1 = cc 1 7") << "general = cc 2 8" << QByteArray("fader 1 = cc 1 7\ngeneral = cc 2 8\n");
    QTest::newRow("lone CR ends kept, and used")
        << QByteArray("# a\rfader 1 = cc 1 7\r") << "tap = cc 1 1" << QByteArray("# a\rfader 1 = cc 1 7\rtap = cc 1 1\r");
    QTest::newRow("utf-8 with its mark")
        << QByteArray("\xEF\xBB\xBF# r\xC3\xA9gl\xC3\xA9s\nfader 1 = cc 1 7\n") << "-fader 1"
        << QByteArray("\xEF\xBB\xBF# r\xC3\xA9gl\xC3\xA9s\n");
    // A line skipped because its target or control was bound before would
    // come back in place of the change: it goes with it. Others stay.
    QTest::newRow("a duplicate of the changed target goes")
        << QByteArray("flash = note 1 1\nflash = note 1 2\n") << "flash = cc 1 3" << QByteArray("flash = cc 1 3\n");
    QTest::newRow("a duplicate of the moved control goes")
        << QByteArray("flash = note 1 1\r\ntap = note 1 1\r\n# x\r\n") << "blackout = note 1 1"
        << QByteArray("# x\r\nblackout = note 1 1\r\n");
    QTest::newRow("an unrelated duplicate stays")
        << QByteArray("fader 1 = cc 1 7\nfader 1 = cc 1 8\n") << "tap = note 1 1"
        << QByteArray("fader 1 = cc 1 7\nfader 1 = cc 1 8\ntap = note 1 1\n");
}

void TestControlSurface::handEditsSurviveLearnAndClear()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, action);
    QFETCH(QByteArray, expected);

    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("midi.txt"));
    writeBytes(path, file);
    jdl::MidiBindings bindings;
    bindings.read(path, dir.path());
    if (action == QLatin1String("-*")) {
        bindings.clearAll();
    } else if (action.startsWith(QLatin1Char('-'))) {
        QVERIFY(bindings.clear(bindings.targetName(action.mid(1))));
    } else {
        const QStringList parts = action.split(QLatin1Char('='));
        QVERIFY(bindings.bind(bindings.targetName(parts.at(0)), *MidiControl::fromFileText(parts.at(1))));
    }
    QString error;
    QVERIFY2(bindings.write(path, &error, dir.path()), qPrintable(error));
    QCOMPARE(fileBytes(path), expected);
    // What the file now says is what the console holds.
    jdl::MidiBindings again;
    again.read(path, dir.path());
    QCOMPARE(again.all(), bindings.all());
    // Saved again with no change: not a byte moves.
    QVERIFY(bindings.write(path, &error, dir.path()));
    QCOMPARE(fileBytes(path), expected);
}

// A midi.txt the console cannot read is never replaced: learning works for
// the session, and the user is told once that the file is left as it is.
void TestControlSurface::anUnreadableFileIsNeverReplaced_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QString>("problem");
    QTest::newRow("binary") << "binary" << "Ceci n'est pas un fichier texte";
    QTest::newRow("too big") << "big" << "Fichier trop grand";
    QTest::newRow("a pipe") << "pipe" << "Ceci n'est pas un fichier ordinaire";
    QTest::newRow("a folder") << "folder" << "Ceci est un dossier";
    QTest::newRow("a link out of the folder") << "link" << "Lien vers un fichier hors du dossier du programme";
}

void TestControlSurface::anUnreadableFileIsNeverReplaced()
{
    QFETCH(QString, shape);
    QFETCH(QString, problem);

    SurfaceRig rig;
    QTemporaryDir outside;
    const QString path = rig.surface->bindingsPath();
    const QString elsewhere = QDir(outside.path()).filePath(QStringLiteral("midi.txt"));
    QByteArray content("fader 1 = cc 1 7\n");
    if (shape == QLatin1String("binary"))
        content.append('\0').append("\x01\x02");
    if (shape == QLatin1String("big"))
        content.append(QByteArray(int(jdl::MidiBindings::kMaxFileBytes), '#'));
    if (shape == QLatin1String("pipe"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (shape == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(path));
    else if (shape == QLatin1String("link")) {
        writeBytes(elsewhere, content);
        QVERIFY(QFile::link(elsewhere, path));
    } else
        writeBytes(path, content);

    const QStringList problems = rig.surface->loadBindings();
    QCOMPARE(problems.size(), 1);
    QVERIFY2(problems.at(0).startsWith(problem) && problems.at(0).contains(QStringLiteral("midi.txt")),
             qPrintable(problems.at(0)));
    QCOMPARE(rig.surface->loadProblems(), problems);
    QVERIFY(rig.surface->bindings().isEmpty());

    QSignalSpy errors(rig.surface.get(), &ControlSurface::errorMessage);
    rig.surface->setLearning(true);
    rig.surface->armTarget(QStringLiteral("flash"));
    rig.play(noteOn(1));
    rig.surface->armTarget(QStringLiteral("tap"));
    rig.play(noteOn(2));
    rig.surface->clearBinding(QStringLiteral("tap"));
    // Said once, in French, naming the file and why.
    QCOMPARE(errors.count(), 1);
    const QString said = errors.at(0).at(0).toString();
    QVERIFY2(said.startsWith(QStringLiteral("midi.txt est laissé tel quel : il ne peut pas être lu (") + problem),
             qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("cette séance")), qPrintable(said));
    // The binding holds for the session.
    QCOMPARE(rig.surface->bindings().control(QStringLiteral("flash")), noteControl(1));
    rig.surface->setLearning(false);
    rig.desk().desk()->toggleSwitch();
    rig.play(noteOff(1));
    rig.play(noteOn(1));
    QVERIFY(rig.desk().desk()->isFlashOn());
    // What stands at midi.txt is as it was.
    const QFileInfo info(path);
    if (shape == QLatin1String("pipe")) {
        struct stat st{};
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
    } else if (shape == QLatin1String("folder")) {
        QVERIFY(info.isDir());
    } else if (shape == QLatin1String("link")) {
        QVERIFY(info.isSymLink());
        QCOMPARE(fileBytes(elsewhere), content);
    } else {
        QCOMPARE(fileBytes(path), content);
    }
}

QTEST_GUILESS_MAIN(TestControlSurface)
#include "test_controlsurface.moc"
