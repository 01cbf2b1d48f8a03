#include "core/controlregistry.h"

#include <QtGlobal>

namespace jdl {

Control::Control(Spec spec, Handler handler, QObject *parent)
    : QObject(parent)
    , m_spec(std::move(spec))
    , m_handler(std::move(handler))
{
    if (m_spec.kind == Kind::Choice) {
        m_spec.minimum = 0;
        m_spec.maximum = qMax(0, int(m_spec.choices.size()) - 1);
    } else if (m_spec.kind != Kind::Level) {
        m_spec.minimum = 0;
        m_spec.maximum = 1;
    }
    if (m_spec.bottomValue != m_spec.maximum)
        m_spec.bottomValue = m_spec.minimum;
    m_value = m_spec.minimum;
}

void Control::act(const ControlInput &input)
{
    if (m_handler)
        m_handler(input);
}

int Control::bounded(int value) const
{
    return qBound(m_spec.minimum, value, m_spec.maximum);
}

int Control::valueAtTravel(int position, int travel) const
{
    if (travel <= 0)
        return m_value;
    const int p = qBound(0, position, travel);
    const int span = m_spec.maximum - m_spec.minimum;
    const int notches = (p * span * 2 + travel) / (2 * travel);
    return bottomValue() == m_spec.minimum ? m_spec.minimum + notches : m_spec.maximum - notches;
}

int Control::travelPosition(int travel) const
{
    const int span = m_spec.maximum - m_spec.minimum;
    if (span <= 0)
        return 0;
    const int fromBottom = bottomValue() == m_spec.minimum ? m_value - m_spec.minimum : m_spec.maximum - m_value;
    return (fromBottom * travel * 2 + span) / (2 * span);
}

void Control::set(int value, const ControlSource &source, qint64 timeNs)
{
    switch (m_spec.kind) {
    case Kind::Level:
    case Kind::Choice:
        act({ControlInput::Action::Set, bounded(value), source, timeNs});
        break;
    case Kind::Toggle:
        if ((value != 0) != (m_value != 0))
            act({ControlInput::Action::Set, value != 0 ? 1 : 0, source, timeNs});
        break;
    case Kind::Hold:
        setHeld(value != 0, source);
        break;
    case Kind::Press:
        if (value != 0)
            act({ControlInput::Action::Press, 1, source, timeNs});
        break;
    }
}

void Control::press(const ControlSource &source, qint64 timeNs)
{
    switch (m_spec.kind) {
    case Kind::Level: break;
    case Kind::Choice:
        act({ControlInput::Action::Set, m_value >= m_spec.maximum ? m_spec.minimum : m_value + 1, source, timeNs});
        break;
    case Kind::Toggle:
        act({ControlInput::Action::Set, m_value != 0 ? 0 : 1, source, timeNs});
        break;
    case Kind::Hold: setHeld(true, source); break;
    case Kind::Press: act({ControlInput::Action::Press, 1, source, timeNs}); break;
    }
}

void Control::release(const ControlSource &source)
{
    if (m_spec.kind == Kind::Hold)
        setHeld(false, source);
}

void Control::step(int notches, const ControlSource &source)
{
    if (!takesValue() || notches == 0)
        return;
    const int towardsTop = topValue() >= bottomValue() ? notches : -notches;
    set(m_value + towardsTop, source);
}

void Control::setHeld(bool held, const ControlSource &source)
{
    if (held == m_holders.contains(source))
        return;
    const bool was = !m_holders.isEmpty();
    if (held)
        m_holders.append(source);
    else
        m_holders.removeAll(source);
    const bool now = !m_holders.isEmpty();
    if (now == was)
        return;
    publish(now ? 1 : 0);
    act({ControlInput::Action::Set, now ? 1 : 0, source, 0});
}

bool Control::releaseSource(const ControlSource &source)
{
    if (!m_holders.contains(source))
        return false;
    setHeld(false, source);
    return true;
}

void Control::publish(int value)
{
    if (value == m_value)
        return;
    m_value = value;
    emit valueChanged(value);
}

ControlRegistry::ControlRegistry(QObject *parent)
    : QObject(parent)
{
}

ControlRegistry::~ControlRegistry() = default;

QString ControlRegistry::normalizedName(const QString &name)
{
    return name.simplified().toLower();
}

Control *ControlRegistry::add(Control::Spec spec, Control::Handler handler)
{
    const QString key = normalizedName(spec.name);
    if (key.isEmpty() || m_byName.contains(key))
        return nullptr;
    auto *control = new Control(std::move(spec), std::move(handler), this);
    m_controls.append(control);
    m_byName.insert(key, control);
    connect(control, &Control::valueChanged, this, [this, control](int value) { emit valueChanged(control, value); });
    return control;
}

Control *ControlRegistry::find(const QString &name) const
{
    return m_byName.value(normalizedName(name), nullptr);
}

QList<Control *> ControlRegistry::releaseSource(const ControlSource &source)
{
    QList<Control *> released;
    for (Control *control : m_controls)
        if (control->releaseSource(source))
            released.append(control);
    return released;
}

} // namespace jdl
