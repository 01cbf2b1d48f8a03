#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace jdl {

// Who acts on a control: the window, the keyboard, one MIDI input, one
// remote client... Each source holds and lets go on its own: a hold is on
// while any source holds it, and a source that goes away gives back only
// what it held (ControlRegistry::releaseSource()).
struct ControlSource
{
    QString id;   // "fenetre", "clavier", "midi:<input>", "osc:<host>", "web:<n>"

    static ControlSource window() { return {QStringLiteral("fenetre")}; }
    static ControlSource keyboard() { return {QStringLiteral("clavier")}; }
    static ControlSource midiInput(const QString &input) { return {QStringLiteral("midi:") + input}; }
    static ControlSource remote(const QString &kind, const QString &client) { return {kind + QLatin1Char(':') + client}; }
    bool operator==(const ControlSource &o) const { return id == o.id; }
    bool operator!=(const ControlSource &o) const { return id != o.id; }
};

// What a front end asks of a control, handed to the control's owner.
struct ControlInput
{
    enum class Action {
        Set,       // a level, a choice, a toggle's or a hold's new state (value)
        Press,     // a press's button went down (value 1)
    };
    Action action = Action::Set;
    int value = 0;
    ControlSource source;
    qint64 timeNs = 0;   // when it happened on the steady clock; 0: now
};

// One named control of the desk that every front end binds to: the window,
// the keyboard map, MIDI bindings and feedback, the remote. Its name is
// stable (files store it: "fader 3", "bouton 12", "interrupteur"), its
// caption French ("Fader 3", "Chennillard", "Marche / arrêt").
//
// Kinds:
// - Level: a value in minimum..maximum. A hardware fader or a slider maps
//   its travel onto it, the bottom of the travel giving bottomValue() (the
//   desk's faders read 20 at the bottom and 0 at the top).
// - Choice: one of choices(), by index; a press goes on to the next.
// - Press: a button; value() is its lit state (the running animation).
// - Toggle: on or off; a press flips it.
// - Hold: on while any source holds it down.
//
// Input path: set(), press(), release(), step() from the GUI thread (a front
// end on another thread posts to it); they reach the owner's handler, which
// acts on the desk. Feedback path: the owner publishes what the desk stands
// at (publish()), and valueChanged() tells every front end. A hold's value
// is the control's own: held by any source.
class Control : public QObject
{
    Q_OBJECT
public:
    enum class Kind { Level, Choice, Press, Toggle, Hold };
    Q_ENUM(Kind)

    struct Spec
    {
        QString name;
        QString caption;
        Kind kind = Kind::Press;
        int minimum = 0;
        int maximum = 1;
        int bottomValue = 0;     // Level: the value at the bottom of a fader's travel
        QStringList choices;     // Choice: the captions, index 0 first
    };
    using Handler = std::function<void(const ControlInput &)>;

    Control(Spec spec, Handler handler, QObject *parent = nullptr);

    QString name() const { return m_spec.name; }
    QString caption() const { return m_spec.caption; }
    Kind kind() const { return m_spec.kind; }
    int minimum() const { return m_spec.minimum; }
    int maximum() const { return m_spec.maximum; }
    int bottomValue() const { return m_spec.bottomValue; }
    int topValue() const { return m_spec.bottomValue == m_spec.minimum ? m_spec.maximum : m_spec.minimum; }
    QStringList choices() const { return m_spec.choices; }
    // Level and Choice take a value; the others are buttons.
    bool takesValue() const { return m_spec.kind == Kind::Level || m_spec.kind == Kind::Choice; }
    int value() const { return m_value; }
    // The value at a position on a fader's travel of travel steps, 0 at the
    // bottom (a MIDI control change: 0..127), rounded to the nearest value,
    // halves towards the top; and the value's position on such a travel.
    int valueAtTravel(int position, int travel) const;
    int travelPosition(int travel) const;

    // Sets a level or a choice (bounded), a toggle's state, a hold's state
    // for source; a press's button acts on a non-zero value.
    void set(int value, const ControlSource &source = ControlSource::window(), qint64 timeNs = 0);
    // A button goes down: a press acts, a toggle flips, a hold holds for
    // source, a choice goes on to the next (after the last, the first).
    void press(const ControlSource &source = ControlSource::window(), qint64 timeNs = 0);
    // A button comes up: a hold lets go for source; nothing else.
    void release(const ControlSource &source = ControlSource::window());
    // A level or a choice notches towards the top (up > 0) or the bottom.
    void step(int notches, const ControlSource &source = ControlSource::window());

    bool isHeldBy(const ControlSource &source) const { return m_holders.contains(source); }
    QList<ControlSource> holders() const { return m_holders; }
    // Lets go of every hold of source; true when it held this control.
    bool releaseSource(const ControlSource &source);

    // The owner says what the desk stands at now.
    void publish(int value);

signals:
    void valueChanged(int value);

private:
    void act(const ControlInput &input);
    void setHeld(bool held, const ControlSource &source);
    int bounded(int value) const;

    Spec m_spec;
    Handler m_handler;
    int m_value = 0;
    QList<ControlSource> m_holders;   // Hold: the sources holding it down
};

// Every control of the desk, registered once by its owner, in the order the
// front ends list them. Names are looked up whatever their case and spaces
// ("Fader  3" finds "fader 3").
class ControlRegistry : public QObject
{
    Q_OBJECT
public:
    explicit ControlRegistry(QObject *parent = nullptr);
    ~ControlRegistry() override;

    // Registers a control; a name already taken is refused (null).
    Control *add(Control::Spec spec, Control::Handler handler);
    Control *find(const QString &name) const;
    QList<Control *> controls() const { return m_controls; }

    // Lets go of every hold of source (a MIDI input gone, a remote client
    // cut, the keyboard lost): returns the controls it let go.
    QList<Control *> releaseSource(const ControlSource &source);

    static QString normalizedName(const QString &name);

signals:
    // The one feedback path: any control's value changed.
    void valueChanged(jdl::Control *control, int value);

private:
    QList<Control *> m_controls;
    QHash<QString, Control *> m_byName;
};

} // namespace jdl
