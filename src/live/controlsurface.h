#pragma once

#include "live/livecontrols.h"
#include "live/midibindings.h"
#include "midi/midimessage.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <optional>

namespace jdl {

class ConsoleBackend;
class MidiHub;

// A MIDI controller as a control surface of the desk, through the console's
// façade. A control change bound to a fader sets its level (0..127 onto the
// levels 20..0, faderLevelForMidiValue()); a note or a control change bound
// to a button presses it (note on, or a value of 64 and more) and releases
// it (note off, or below 64); the animation buttons, the master switch and
// the lamp test and blackout (a toggle) act on the press, and so does tap
// (the façade's tap tempo, at the message's arrival time); flash holds while
// pressed. targetPressed() reports the presses and releases of the last
// three.
//
// Each input holds on its own (HoldSource::midiInput() of its name): a pad
// and a key both holding flash, letting go of one keeps it on. An input that
// goes away (the hub's inputsChanged() leaves it out) lets go of what it
// held, and notice() says so.
//
// Learn mode: the operator arms a target (a click on the desk in learn
// mode), then moves or presses a MIDI control; the next accepted message
// (a control change for a fader, a note on or a control change for a
// button) binds it and is not acted on. Bindings are saved to "midi.txt" in
// the program folder at every change, only the changed lines (MidiBindings);
// a midi.txt that cannot be read is left as it is, the bindings holding for
// the session.
//
// Feedback: the state of each bound button (animation running, console on,
// lamp test on, blackout on, flash held)
// goes back to the controllers' outputs as note on / note off (a control
// change of 127 / 0 for a button bound to a control change), only when it
// changed, and all of it again when a controller's output appears.
class ControlSurface : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kBindingsFileName = "midi.txt";

    // hub may be null: the console then has no MIDI, the bindings still
    // load, show and clear.
    ControlSurface(ConsoleBackend &console, MidiHub *hub, QObject *parent = nullptr);

    QString bindingsPath() const;
    // Reads the bindings file; returns its problems in French, each naming
    // the file (lines skipped, a file that cannot be read), and keeps them
    // for loadProblems().
    QStringList loadBindings();
    // The problems of the last loadBindings(), empty when the file was read
    // whole or is missing.
    QStringList loadProblems() const { return m_loadProblems; }
    const MidiBindings &bindings() const { return m_bindings; }
    void clearBinding(const LiveTarget &target);
    void clearAllBindings();

    bool isLearning() const { return m_learning; }
    void setLearning(bool on);
    // In learn mode, the target the next MIDI control binds to.
    bool armTarget(const LiveTarget &target);
    std::optional<LiveTarget> armedTarget() const { return m_armed; }

    QStringList midiInputs() const;

public slots:
    void handleMessage(const jdl::MidiMessage &message);
    // Sends the bound buttons' states that changed.
    void refreshFeedback();

signals:
    void bindingsChanged();
    void learningChanged(bool on);
    void armedTargetChanged();
    void midiInputsChanged(const QStringList &inputs);
    // A bound blackout, flash or tap control was pressed or released (after
    // it acted).
    void targetPressed(jdl::LiveTarget target, bool pressed);
    // The bindings file could not be saved: in French.
    void errorMessage(const QString &text);
    // News for the player, in French, that must not stop the show with a
    // box: a MIDI input went away holding flash or blackout, let go.
    void notice(const QString &text);

private:
    static int controlKey(const MidiControl &control);
    bool targetState(const LiveTarget &target) const;
    void pressTarget(const LiveTarget &target, bool pressed, const QString &input);
    void followInputs(const QStringList &inputs);
    // Lets go of control wherever it is held down: a flash it holds ends.
    void letGo(const MidiControl &control);
    void letGoOfAll();
    void sendFeedback(const MidiControl &control, bool on);
    void saveBindings();

    ConsoleBackend &m_console;
    MidiHub *m_hub;
    MidiBindings m_bindings;
    bool m_learning = false;
    std::optional<LiveTarget> m_armed;
    QHash<QString, QSet<int>> m_held;   // button controls pressed now, by input
    QStringList m_inputs;               // the inputs open, as last listed
    QStringList m_loadProblems;
    QString m_lastSaveError;            // said once until a save succeeds
    QHash<int, bool> m_sent;       // the state last sent for each control
};

} // namespace jdl

Q_DECLARE_METATYPE(jdl::LiveTarget)
