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

// A MIDI controller as a control surface of the desk, through the registry
// of the desk's controls (ConsoleBackend::controls()), which it binds to by
// name. A control change bound to a level sets it (0..127 over the travel,
// Control::valueAtTravel(): the desk's faders read 20 at the bottom and 0
// at the top); a choice takes a control change the same way, and a note on
// goes on to the next choice. A note or a control change bound to a button
// presses it (note on, or a value of 64 and more) and releases it (note
// off, or below 64): a press acts, a toggle flips (blackout, the switch),
// a hold holds while pressed (flash), tap counts at the message's arrival.
//
// Each input holds on its own (ControlSource::midiInput() of its name): a
// pad and a key both holding flash, letting go of one keeps it on. An input
// that goes away (the hub's inputsChanged() leaves it out) lets go of what
// it held, and notice() says so.
//
// Learn mode: the operator arms a control (a click on the desk or its key
// in learn mode), then moves or presses a MIDI control; the next accepted
// message (a control change for a level, a note on or a control change for
// the others) binds it and is not acted on. Bindings are saved to
// "midi.txt" in the program folder at every change, only the changed lines
// (MidiBindings); a midi.txt that cannot be read is left as it is, the
// bindings holding for the session.
//
// Feedback follows the registry: every bound control's value goes back to
// the controllers' outputs when it changes (a button as note on / note off,
// or a control change of 127 / 0; a level or a choice as a control change
// of its position on the travel), and all of it again when a controller's
// output appears.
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
    // The desk's controls the bindings drive.
    ControlRegistry &controls() const { return m_controls; }
    void clearBinding(const QString &target);
    void clearAllBindings();

    bool isLearning() const { return m_learning; }
    void setLearning(bool on);
    // In learn mode, the target the next MIDI control binds to.
    bool armTarget(const QString &target);
    std::optional<QString> armedTarget() const { return m_armed; }

    QStringList midiInputs() const;

public slots:
    void handleMessage(const jdl::MidiMessage &message);
    // Sends the bound controls' values that changed.
    void refreshFeedback();

signals:
    void bindingsChanged();
    void learningChanged(bool on);
    void armedTargetChanged();
    void midiInputsChanged(const QStringList &inputs);
    // The bindings file could not be saved: in French.
    void errorMessage(const QString &text);
    // News for the player, in French, that must not stop the show with a
    // box: a MIDI input went away holding flash or blackout, let go.
    void notice(const QString &text);

private:
    static int controlKey(const MidiControl &control);
    // What a bound control's value sends back: 0..127.
    static int feedbackValue(const Control &control);
    void followInputs(const QStringList &inputs);
    // Lets go of control wherever it is held down: a flash it holds ends.
    void letGo(const MidiControl &control);
    void letGoOfAll();
    void sendFeedback(const MidiControl &control, int value);
    void saveBindings();

    ConsoleBackend &m_console;
    ControlRegistry &m_controls;
    MidiHub *m_hub;
    MidiBindings m_bindings;
    bool m_learning = false;
    std::optional<QString> m_armed;
    QHash<QString, QSet<int>> m_held;   // button controls pressed now, by input
    QStringList m_inputs;               // the inputs open, as last listed
    QStringList m_loadProblems;
    QString m_lastSaveError;            // said once until a save succeeds
    QHash<int, int> m_sent;        // the value last sent for each control
    int m_movingControl = -1;      // the control whose message is being acted on
};

} // namespace jdl

