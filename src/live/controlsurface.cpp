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
    , m_controls(console.controls())
    , m_hub(hub)
{
    // The one feedback path: whatever moved a control, its pad or fader
    // follows.
    connect(&m_controls, &ControlRegistry::valueChanged, this, [this](Control *control, int) {
        const std::optional<MidiControl> bound = m_bindings.control(control->name());
        if (!bound)
            return;
        const int key = controlKey(*bound);
        const int value = feedbackValue(*control);
        const auto it = m_sent.constFind(key);
        if (it != m_sent.constEnd() && *it == value)
            return;
        m_sent.insert(key, value);
        // The level a hardware fader has just set is not sent back to it: a
        // motorised fader would be pulled to the level's step under the hand.
        if (key != m_movingControl)
            sendFeedback(*bound, value);
    });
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
    m_loadProblems = m_bindings.read(bindingsPath(), m_console.configFolder());
    m_sent.clear();
    emit bindingsChanged();
    refreshFeedback();
    return m_loadProblems;
}

void ControlSurface::saveBindings()
{
    QString error;
    if (m_bindings.write(bindingsPath(), &error, m_console.configFolder())) {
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
        const QList<Control *> released = m_controls.releaseSource(ControlSource::midiInput(input));
        if (!released.isEmpty()) {
            QStringList what;
            for (const Control *control : released)
                what << QStringLiteral("%1 relâché").arg(control->caption().toLower());
            emit notice(QStringLiteral("Contrôleur MIDI débranché : %1 ; %2")
                            .arg(input, what.join(QStringLiteral(", "))));
        }
    }
    emit midiInputsChanged(inputs);
}

void ControlSurface::letGo(const MidiControl &control)
{
    const int key = controlKey(control);
    const std::optional<QString> target = m_bindings.target(control);
    Control *bound = target ? m_controls.find(*target) : nullptr;
    for (auto it = m_held.begin(); it != m_held.end(); ++it) {
        if (it->remove(key) && bound)
            bound->release(ControlSource::midiInput(it.key()));
    }
}

void ControlSurface::letGoOfAll()
{
    for (const auto &binding : m_bindings.all())
        letGo(binding.second);
    m_held.clear();
}

void ControlSurface::clearBinding(const QString &target)
{
    const std::optional<MidiControl> control = m_bindings.control(target);
    if (!control)
        return;
    letGo(*control);   // a flash held by it ends with its binding
    m_bindings.clear(target);
    const int key = controlKey(*control);
    if (m_sent.value(key, 0) != 0)
        sendFeedback(*control, 0);
    m_sent.remove(key);
    saveBindings();
    emit bindingsChanged();
}

void ControlSurface::clearAllBindings()
{
    if (m_bindings.isEmpty())
        return;
    for (const auto &binding : m_bindings.all())
        if (m_sent.value(controlKey(binding.second), 0) != 0)
            sendFeedback(binding.second, 0);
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

bool ControlSurface::armTarget(const QString &target)
{
    const QString name = m_bindings.targetName(target);
    if (!m_learning || name.isEmpty())
        return false;
    m_armed = name;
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
        const bool binds = event.kind != MidiEvent::Kind::NoteOff && m_bindings.accepts(*m_armed, *control);
        if (binds) {
            const QString target = *m_armed;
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
            Control *bound = m_controls.find(target);
            if (bound && !bound->takesValue() && (event.kind == MidiEvent::Kind::NoteOn || event.value >= kPressedFrom))
                m_held[message.input].insert(controlKey(*control));
            return;
        }
    }

    const std::optional<QString> target = m_bindings.target(*control);
    Control *bound = target ? m_controls.find(*target) : nullptr;
    if (!bound)
        return;
    const ControlSource source = ControlSource::midiInput(message.input);
    if (bound->takesValue() && event.kind == MidiEvent::Kind::ControlChange) {
        m_movingControl = controlKey(*control);
        bound->set(bound->valueAtTravel(event.value, 127), source);
        m_movingControl = -1;
        return;
    }
    if (bound->kind() == Control::Kind::Level)
        return;   // a note does not move a fader
    const bool down = event.kind == MidiEvent::Kind::NoteOn
        || (event.kind == MidiEvent::Kind::ControlChange && event.value >= kPressedFrom);
    const int key = controlKey(*control);
    QSet<int> &held = m_held[message.input];
    if (down == held.contains(key))
        return;   // no edge: a repeated value or a release never pressed
    if (down) {
        held.insert(key);
        // A tap counts from the message's arrival, not from when it is handled.
        bound->press(source, message.arrivalNs > 0 ? message.arrivalNs : steadyClockNs());
    } else {
        held.remove(key);
        bound->release(source);
    }
}

int ControlSurface::feedbackValue(const Control &control)
{
    if (control.takesValue())
        return control.travelPosition(127);
    return control.value() != 0 ? 127 : 0;
}

void ControlSurface::refreshFeedback()
{
    for (const auto &binding : m_bindings.all()) {
        const Control *bound = m_controls.find(binding.first);
        if (!bound)
            continue;
        const int value = feedbackValue(*bound);
        const int key = controlKey(binding.second);
        const auto it = m_sent.constFind(key);
        if (it != m_sent.constEnd() && *it == value)
            continue;
        m_sent.insert(key, value);
        sendFeedback(binding.second, value);
    }
}

void ControlSurface::sendFeedback(const MidiControl &control, int value)
{
    if (!m_hub)
        return;
    QByteArray bytes;
    if (control.kind == MidiControl::Kind::Note)
        bytes = value != 0 ? midiNoteOn(control.channel, control.number, value) : midiNoteOff(control.channel, control.number);
    else
        bytes = midiControlChange(control.channel, control.number, value);
    m_hub->sendToOutputs(bytes);
}

} // namespace jdl
