#include "backend/deskcontrols.h"

#include "backend/boardsfacet.h"
#include "backend/deskfacet.h"
#include "backend/dmxfacet.h"
#include "backend/showfacet.h"
#include "backend/soundfacet.h"
#include "backend/statusfacet.h"
#include "core/deskgeometry.h"
#include "core/steadyclock.h"

#include <array>
#include <memory>

namespace jdl {

namespace deskcontrol {

const char *const kSwitch = "interrupteur";
const char *const kLampTest = "test-lampes";
const char *const kTableLever = "levier-table";
const char *const kAuxLever = "levier-auxiliaires";
const char *const kFirmwareVersion = "version-pic";
const char *const kTemperature = "temperature";
const char *const kFaderGroup = "selection-multiple";
const char *const kSequencePause = "pause-sequence";
const char *const kBlackout = "blackout";
const char *const kBlackoutHold = "blackout-maintenu";
const char *const kFlash = "flash";
const char *const kTap = "tap";
const char *const kStepsPerBeat = "pas-par-temps";
const char *const kSoundMode = "mode-son";
const char *const kDmxInput = "entree-dmx";

namespace {

constexpr int kStepsPerBeatChoices[] = {1, 2, 4};

Control::Spec spec(const QString &name, const QString &caption, Control::Kind kind)
{
    Control::Spec s;
    s.name = name;
    s.caption = caption;
    s.kind = kind;
    return s;
}

Control::Spec spec(const char *name, const char *caption, Control::Kind kind)
{
    return spec(QString::fromLatin1(name), QString::fromUtf8(caption), kind);
}

Control::Spec level(const QString &name, const QString &caption, int minimum, int maximum, int bottom)
{
    Control::Spec s = spec(name, caption, Control::Kind::Level);
    s.minimum = minimum;
    s.maximum = maximum;
    s.bottomValue = bottom;
    return s;
}

Control::Spec choice(const char *name, const char *caption, const QStringList &choices)
{
    Control::Spec s = spec(name, caption, Control::Kind::Choice);
    s.choices = choices;
    return s;
}

} // namespace

QString fader(int k)
{
    return k == desk::kGeneralFader ? QStringLiteral("general") : QStringLiteral("fader %1").arg(k + 1);
}

QString animationButton(int i)
{
    return QStringLiteral("bouton %1").arg(i + 1);
}

QString lamp(int i)
{
    return QStringLiteral("lampe %1").arg(i + 1);
}

int stepsPerBeatOfChoice(int choice)
{
    return kStepsPerBeatChoices[qBound(0, choice, 2)];
}

QList<Control::Spec> specs()
{
    using Kind = Control::Kind;
    QList<Control::Spec> out;
    // A fader's knob at the bottom of its travel stands at level 20 (the
    // slowest), at the top at level 0 (a channel off, the player stopped).
    for (int k = 0; k < desk::kFaderCount; ++k)
        out.append(level(fader(k), k == desk::kGeneralFader ? QStringLiteral("Général") : QStringLiteral("Fader %1").arg(k + 1),
                         desk::kGaugeMin, desk::kGaugeMax, desk::kGaugeMax));
    for (int i = 0; i < ShowFacet::kAnimationButtonCount; ++i)
        out.append(spec(animationButton(i), ShowFacet::animationButtonCaption(i), Kind::Press));
    out.append(spec(kSwitch, "Marche / arrêt", Kind::Toggle));
    out.append(spec(kLampTest, "Test lampes", Kind::Toggle));
    out.append(spec(kBlackout, "Blackout", Kind::Toggle));
    out.append(spec(kFlash, "Flash", Kind::Hold));
    out.append(spec(kTap, "Tap tempo", Kind::Press));
    out.append(spec(kBlackoutHold, "Blackout maintenu", Kind::Hold));
    out.append(choice(kStepsPerBeat, "Pas par temps", {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4")}));
    for (int i = 0; i < desk::kChannelCount; ++i)
        out.append(spec(lamp(i), QStringLiteral("Lampe %1").arg(i + 1), Kind::Toggle));
    out.append(spec(kTableLever, "Levier de la table", Kind::Toggle));
    out.append(spec(kAuxLever, "Levier des auxiliaires", Kind::Toggle));
    out.append(spec(kFirmwareVersion, "Version PIC", Kind::Press));
    out.append(spec(kTemperature, "Température", Kind::Press));
    out.append(choice(kFaderGroup, "Sélection multiple",
                      {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    out.append(level(QString::fromLatin1(kSequencePause), QStringLiteral("Vitesse Séquence"),
                     ShowFacet::kMinSequencePause, ShowFacet::kMaxSequencePause,
                     ShowFacet::kMinSequencePause));
    out.append(choice(kSoundMode, "Son vers lumière",
                      {QStringLiteral("Arrêt"), QStringLiteral("Beat"), QStringLiteral("Modulateur"),
                       QStringLiteral("Flash sur attaque")}));
    out.append(spec(kDmxInput, "La carte obéit au DMX", Kind::Toggle));
    return out;
}

} // namespace deskcontrol

void registerDeskControls(ControlRegistry &registry, const DeskControlOwners &owners)
{
    using namespace deskcontrol;
    // Shared by the handlers, which outlive the call.
    const auto c = std::make_shared<const DeskControlOwners>(owners);
    QHash<QString, Control::Handler> handlers;
    QHash<QString, std::function<int()>> states;

    for (int k = 0; k < desk::kFaderCount; ++k) {
        handlers[fader(k)] = [c, k](const ControlInput &in) { c->desk()->setFaderLevel(k, in.value); };
        states[fader(k)] = [c, k] { return qBound(desk::kGaugeMin, desk::levelForTop(c->desk()->knobTop(k)), desk::kGaugeMax); };
    }
    for (int i = 0; i < ShowFacet::kAnimationButtonCount; ++i) {
        handlers[animationButton(i)] = [c, i](const ControlInput &) { c->show()->clickAnimationButton(i); };
        states[animationButton(i)] = [c, i] { return c->show()->isAnimationButtonActive(i) ? 1 : 0; };
    }
    for (int i = 0; i < desk::kChannelCount; ++i) {
        handlers[lamp(i)] = [c, i](const ControlInput &) { c->desk()->toggleLamp(i); };
        states[lamp(i)] = [c, i] { return c->desk()->isLampLit(i) ? 1 : 0; };
    }
    auto name = [](const char *n) { return QString::fromLatin1(n); };
    handlers[name(kSwitch)] = [c](const ControlInput &) { c->desk()->toggleSwitch(); };
    states[name(kSwitch)] = [c] { return c->desk()->isSwitchedOn() ? 1 : 0; };
    handlers[name(kLampTest)] = [c](const ControlInput &) { c->desk()->toggleLampTest(); };
    states[name(kLampTest)] = [c] { return c->desk()->isLampTestOn() ? 1 : 0; };
    // Pressed, the blackout goes on or off whoever else holds it.
    handlers[name(kBlackout)] = [c](const ControlInput &) { c->desk()->toggleBlackout(); };
    states[name(kBlackout)] = [c] { return c->desk()->isBlackoutOn() ? 1 : 0; };
    // A hold's value is the control's own (held by any source): the desk
    // follows it.
    handlers[name(kBlackoutHold)] = [c](const ControlInput &) { c->desk()->followHolds(); };
    handlers[name(kFlash)] = [c](const ControlInput &) { c->desk()->followHolds(); };
    handlers[name(kTap)] = [c](const ControlInput &in) { c->show()->tapTempoAt(in.timeNs > 0 ? in.timeNs : steadyClockNs()); };
    handlers[name(kStepsPerBeat)] = [c](const ControlInput &in) { c->show()->setStepsPerBeat(stepsPerBeatOfChoice(in.value)); };
    states[name(kStepsPerBeat)] = [c] { return c->show()->stepsPerBeat() == 4 ? 2 : c->show()->stepsPerBeat() == 2 ? 1 : 0; };
    handlers[name(kTableLever)] = [c](const ControlInput &) { c->desk()->toggleTableLever(); };
    states[name(kTableLever)] = [c] { return c->desk()->tableLeverState(); };
    handlers[name(kAuxLever)] = [c](const ControlInput &) { c->desk()->toggleAuxLever(); };
    states[name(kAuxLever)] = [c] { return c->desk()->auxLeverState(); };
    handlers[name(kFirmwareVersion)] = [c](const ControlInput &) { c->boards()->requestFirmwareVersion(); };
    handlers[name(kTemperature)] = [c](const ControlInput &) { c->boards()->requestTemperature(); };
    handlers[name(kFaderGroup)] = [c](const ControlInput &in) { c->desk()->selectFaderGroup(in.value); };
    states[name(kFaderGroup)] = [c] { return c->desk()->groupSelection(); };
    handlers[name(kSequencePause)] = [c](const ControlInput &in) { c->show()->setSequencePause(in.value); };
    states[name(kSequencePause)] = [c] { return c->show()->sequencePause(); };
    handlers[name(kSoundMode)] = [c](const ControlInput &in) {
        c->sound()->setSoundMode(static_cast<SoundFacet::SoundMode>(in.value));
    };
    states[name(kSoundMode)] = [c] { return int(c->sound()->soundMode()); };
    handlers[name(kDmxInput)] = [c](const ControlInput &in) {
        if (in.value == 0) {
            c->dmx()->disableDmxInput();
            return;
        }
        const DmxSettings s = c->dmx()->dmxSettings();
        QString error;
        if (!c->dmx()->enableDmxInput(s.inputUniverse, s.inputAddress, &error) && !error.isEmpty())
            emit c->status()->errorMessage(error);
    };
    states[name(kDmxInput)] = [c] { return c->dmx()->dmxSettings().inputOn ? 1 : 0; };

    QHash<Control *, std::function<int()>> stateOf;
    for (const Control::Spec &s : specs()) {
        Control *control = registry.add(s, handlers.value(s.name));
        if (!control)
            continue;
        if (const auto state = states.value(s.name))
            stateOf.insert(control, state);
    }
    // The feedback path: what the desk publishes. A lamp or a knob tells
    // its own control; every other change has each control look again (only
    // those whose value moved emit).
    auto refresh = [stateOf] {
        for (auto it = stateOf.constBegin(); it != stateOf.constEnd(); ++it)
            it.key()->publish(it.value()());
    };
    refresh();
    // The lamps change up to once a frame each, the knobs with every move:
    // their controls found once (the registry keeps them as long as it
    // lives), so the lamps' path looks no name up.
    std::array<Control *, desk::kChannelCount> lampControls{};
    for (int i = 0; i < desk::kChannelCount; ++i)
        lampControls[static_cast<size_t>(i)] = registry.find(lamp(i));
    QObject::connect(c->desk(), &DeskFacet::lampChanged, &registry, [lampControls](int i, bool lit) {
        if (i >= 0 && i < desk::kChannelCount)
            if (Control *control = lampControls[static_cast<size_t>(i)])
                control->publish(lit ? 1 : 0);
    });
    std::array<Control *, desk::kFaderCount> faderControls{};
    for (int k = 0; k < desk::kFaderCount; ++k)
        faderControls[static_cast<size_t>(k)] = registry.find(fader(k));
    QObject::connect(c->desk(), &DeskFacet::knobMoved, &registry, [faderControls, c](int k) {
        if (k >= 0 && k < desk::kFaderCount)
            if (Control *control = faderControls[static_cast<size_t>(k)])
                control->publish(qBound(desk::kGaugeMin, desk::levelForTop(c->desk()->knobTop(k)), desk::kGaugeMax));
    });
    const auto follow = [&registry, refresh](auto *facet, auto signal) { QObject::connect(facet, signal, &registry, refresh); };
    follow(c->desk(), &DeskFacet::switchedOnChanged);
    follow(c->desk(), &DeskFacet::lampTestChanged);
    follow(c->desk(), &DeskFacet::blackoutChanged);
    follow(c->show(), &ShowFacet::animationButtonChanged);
    follow(c->desk(), &DeskFacet::groupSelectionChanged);
    follow(c->show(), &ShowFacet::sequencePauseChanged);
    follow(c->show(), &ShowFacet::stepsPerBeatChanged);
    follow(c->desk(), &DeskFacet::auxLeverChanged);
    follow(c->desk(), &DeskFacet::tableLeverChanged);
    follow(c->sound(), &SoundFacet::soundModeChanged);
    follow(c->dmx(), &DmxFacet::dmxChanged);
}

} // namespace jdl
