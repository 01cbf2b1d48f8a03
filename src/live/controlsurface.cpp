#include "live/controlsurface.h"

#include "backend/consolebackend.h"
#include "core/steadyclock.h"
#include "midi/midihub.h"

namespace jdl {

namespace {

constexpr int kPressedFrom = 64;   // a control change value from which a button is down

std::optional<MidiControl> controlOf(const MidiEvent &event)
{
    switch (event.kind) {
    case MidiEvent::Kind::ControlChange: return MidiControl{MidiControl::Kind::ControlChange, event.channel, event.number};
    case MidiEvent::Kind::NoteOn:
    case MidiEvent::Kind::NoteOff: return MidiControl{MidiControl::Kind::Note, event.channel, event.number};
    case MidiEvent::Kind::Other: break;
    }
    return std::nullopt;
}

} // namespace

ControlSurface::ControlSurface(ConsoleBackend &console, MidiHub *hub, QObject *parent)
    : QObject(parent)
    , m_console(console)
    , m_hub(hub)
{
    qRegisterMetaType<jdl::LiveTarget>();
    connect(&console, &ConsoleBackend::switchedOnChanged, this, &ControlSurface::refreshFeedback);
    connect(&console, &ConsoleBackend::animationButtonChanged, this, &ControlSurface::refreshFeedback);
    connect(&console, &ConsoleBackend::lampTestChanged, this, &ControlSurface::refreshFeedback);
    connect(&console, &ConsoleBackend::blackoutChanged, this, &ControlSurface::refreshFeedback);
    connect(&console, &ConsoleBackend::flashChanged, this, &ControlSurface::refreshFeedback);
    if (m_hub) {
        connect(m_hub, &MidiHub::messageReceived, this, &ControlSurface::handleMessage);
        m_inputs = m_hub->openInputs();
        connect(m_hub, &MidiHub::inputsChanged, this, &ControlSurface::followInputs);
        // A controller's output appeared or went: its pads know nothing yet.
        connect(m_hub, &MidiHub::outputsChanged, this, [this] {
            m_sent.clear();
            refreshFeedback();
        });
    }
}

QString ControlSurface::bindingsPath() const
{
    return m_console.programFile(QString::fromLatin1(kBindingsFileName));
}

QStringList ControlSurface::loadBindings()
{
    letGoOfAll();
    m_loadProblems = m_bindings.read(bindingsPath(), m_console.programFolder());
    m_sent.clear();
    emit bindingsChanged();
    refreshFeedback();
    return m_loadProblems;
}

void ControlSurface::saveBindings()
{
    QString error;
    if (m_bindings.write(bindingsPath(), &error, m_console.programFolder())) {
        m_lastSaveError.clear();
        return;
    }
    // Said once, not at every binding learnt after it.
    if (error != m_lastSaveError) {
        m_lastSaveError = error;
        emit errorMessage(error);
    }
}

void ControlSurface::followInputs(const QStringList &inputs)
{
    const QStringList before = m_inputs;
    m_inputs = inputs;
    for (const QString &input : before) {
        if (inputs.contains(input))
            continue;
        m_held.remove(input);
        const ReleasedHolds released = m_console.releaseHolds(HoldSource::midiInput(input));
        if (released.any()) {
            QStringList what;
            if (released.flash)
                what << QStringLiteral("flash relâché");
            if (released.blackout)
                what << QStringLiteral("blackout relâché");
            emit notice(QStringLiteral("Contrôleur MIDI débranché : %1 ; %2")
                            .arg(input, what.join(QStringLiteral(", "))));
            if (released.flash)
                emit targetPressed(LiveTarget{LiveTarget::Kind::Flash, 0}, false);
        }
    }
    emit midiInputsChanged(inputs);
}

void ControlSurface::letGo(const MidiControl &control)
{
    const int key = controlKey(control);
    const std::optional<LiveTarget> target = m_bindings.target(control);
    for (auto it = m_held.begin(); it != m_held.end(); ++it) {
        if (!it->remove(key))
            continue;
        if (target && target->kind == LiveTarget::Kind::Flash)
            m_console.holdFlash(false, HoldSource::midiInput(it.key()));
    }
}

void ControlSurface::letGoOfAll()
{
    for (const auto &binding : m_bindings.all())
        letGo(binding.second);
    m_held.clear();
}

void ControlSurface::clearBinding(const LiveTarget &target)
{
    const std::optional<MidiControl> control = m_bindings.control(target);
    if (!control)
        return;
    letGo(*control);   // a flash held by it ends with its binding
    m_bindings.clear(target);
    const int key = controlKey(*control);
    if (m_sent.value(key, false))
        sendFeedback(*control, false);
    m_sent.remove(key);
    saveBindings();
    emit bindingsChanged();
}

void ControlSurface::clearAllBindings()
{
    if (m_bindings.isEmpty())
        return;
    for (const auto &binding : m_bindings.all())
        if (m_sent.value(controlKey(binding.second), false))
            sendFeedback(binding.second, false);
    letGoOfAll();
    m_bindings.clearAll();
    m_sent.clear();
    saveBindings();
    emit bindingsChanged();
}

void ControlSurface::setLearning(bool on)
{
    if (on == m_learning)
        return;
    m_learning = on;
    if (!on && m_armed) {
        m_armed.reset();
        emit armedTargetChanged();
    }
    emit learningChanged(on);
}

bool ControlSurface::armTarget(const LiveTarget &target)
{
    if (!m_learning || !target.isValid())
        return false;
    m_armed = target;
    emit armedTargetChanged();
    return true;
}

QStringList ControlSurface::midiInputs() const
{
    return m_hub ? m_hub->openInputs() : QStringList();
}

int ControlSurface::controlKey(const MidiControl &control)
{
    return (control.kind == MidiControl::Kind::Note ? 1 << 16 : 0) | (control.channel << 8) | control.number;
}

void ControlSurface::handleMessage(const MidiMessage &message)
{
    const MidiEvent event = parseMidiMessage(message.bytes);
    const std::optional<MidiControl> control = controlOf(event);
    if (!control)
        return;

    if (m_armed) {
        // A note off (a key let go from before) binds nothing.
        const bool binds = event.kind != MidiEvent::Kind::NoteOff && MidiBindings::accepts(*m_armed, *control);
        if (binds) {
            const LiveTarget target = *m_armed;
            if (m_bindings.control(target))
                clearBinding(target);   // its pad goes dark
            letGo(*control);            // and so does the control's old target
            m_bindings.bind(target, *control);
            m_sent.remove(controlKey(*control));
            m_armed.reset();
            saveBindings();
            emit armedTargetChanged();
            emit bindingsChanged();
            refreshFeedback();
            // The message that binds does not act; a button counts as held
            // so that its release is no press.
            if (!target.isFader() && (event.kind == MidiEvent::Kind::NoteOn || event.value >= kPressedFrom))
                m_held[message.input].insert(controlKey(*control));
            return;
        }
    }

    const std::optional<LiveTarget> target = m_bindings.target(*control);
    if (!target)
        return;
    if (target->isFader()) {
        if (event.kind == MidiEvent::Kind::ControlChange)
            m_console.setFaderLevel(target->index, faderLevelForMidiValue(event.value));
        return;
    }
    const bool down = event.kind == MidiEvent::Kind::NoteOn
        || (event.kind == MidiEvent::Kind::ControlChange && event.value >= kPressedFrom);
    const int key = controlKey(*control);
    QSet<int> &held = m_held[message.input];
    if (down == held.contains(key))
        return;   // no edge: a repeated value or a release never pressed
    if (down)
        held.insert(key);
    else
        held.remove(key);
    // The tap counts from the message's arrival, not from when it is handled.
    if (down && target->kind == LiveTarget::Kind::Tap)
        m_console.tapTempoAt(message.arrivalNs > 0 ? message.arrivalNs : steadyClockNs());
    pressTarget(*target, down, message.input);
}

void ControlSurface::pressTarget(const LiveTarget &target, bool pressed, const QString &input)
{
    switch (target.kind) {
    case LiveTarget::Kind::AnimationButton:
        if (pressed)
            m_console.clickAnimationButton(target.index);
        break;
    case LiveTarget::Kind::MasterSwitch:
        if (pressed)
            m_console.toggleMasterSwitch();
        break;
    case LiveTarget::Kind::LampTest:
        if (pressed)
            m_console.toggleLampTest();
        break;
    case LiveTarget::Kind::Blackout:
        // A pad toggles it, and stays lit while it is on.
        if (pressed)
            m_console.toggleBlackout();
        emit targetPressed(target, pressed);
        break;
    case LiveTarget::Kind::Flash:
        m_console.holdFlash(pressed, HoldSource::midiInput(input));
        emit targetPressed(target, pressed);
        break;
    case LiveTarget::Kind::Tap:   // tapped in handleMessage(), at the arrival time
        emit targetPressed(target, pressed);
        break;
    case LiveTarget::Kind::Fader:
        break;
    }
}

bool ControlSurface::targetState(const LiveTarget &target) const
{
    switch (target.kind) {
    case LiveTarget::Kind::AnimationButton: return m_console.isAnimationButtonActive(target.index);
    case LiveTarget::Kind::MasterSwitch: return m_console.isSwitchedOn();
    case LiveTarget::Kind::LampTest: return m_console.isLampTestOn();
    case LiveTarget::Kind::Blackout: return m_console.isBlackoutOn();
    case LiveTarget::Kind::Flash: return m_console.isFlashOn();
    case LiveTarget::Kind::Tap:
    case LiveTarget::Kind::Fader: break;
    }
    return false;
}

void ControlSurface::refreshFeedback()
{
    for (const auto &binding : m_bindings.all()) {
        if (binding.first.isFader())
            continue;
        const bool on = targetState(binding.first);
        const int key = controlKey(binding.second);
        const auto it = m_sent.constFind(key);
        if (it != m_sent.constEnd() && *it == on)
            continue;
        m_sent.insert(key, on);
        sendFeedback(binding.second, on);
    }
}

void ControlSurface::sendFeedback(const MidiControl &control, bool on)
{
    if (!m_hub)
        return;
    QByteArray bytes;
    if (control.kind == MidiControl::Kind::Note)
        bytes = on ? midiNoteOn(control.channel, control.number, 127) : midiNoteOff(control.channel, control.number);
    else
        bytes = midiControlChange(control.channel, control.number, on ? 127 : 0);
    m_hub->sendToOutputs(bytes);
}

} // namespace jdl
