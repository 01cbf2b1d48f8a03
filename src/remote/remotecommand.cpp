/*
 * Turns a page's JSON text or an OSC message into one RemoteCommand for a control of the registry,
 * or into nothing when a check fails. Both parsers find the control first, then share wholeValue()
 * and buttonState() for ranges and button states; an OSC real goes through realValue() before
 * them. Parsing changes no control: that waits until apply() is run on the result. The other
 * functions turn control names into OSC addresses and back, and write the Markdown table of those
 * addresses from the registry.
 */
#include "remote/remotecommand.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <cstring>
#include <vector>

namespace jdl {

void RemoteCommand::apply(const ControlSource &source, qint64 timeNs) const
{
    // A default-constructed command names no control and does nothing.
    if (!control)
        return;
    // Only Set reads value; Press and Release ignore the number they carry.
    switch (action) {
    case Action::Set: control->set(value, source, timeNs); break;
    case Action::Press: control->press(source, timeNs); break;
    case Action::Release: control->release(source); break;
    case Action::Nothing: break;
    }
}

namespace remotemessage {

namespace {

using Kind = Control::Kind;

bool isButton(const Control &c)
{
    return c.kind() == Kind::Press || c.kind() == Kind::Toggle || c.kind() == Kind::Hold;
}

// A button given a state: 1 down or on, 0 up or off.
std::optional<RemoteCommand> buttonState(Control *c, qint64 state)
{
    if (state != 0 && state != 1)
        return std::nullopt;
    switch (c->kind()) {
    // A press button coming up is a valid message, so it gives a command that does nothing rather
    // than nullopt, which stands for a refused one.
    case Kind::Press: return RemoteCommand{c, state ? RemoteCommand::Action::Press : RemoteCommand::Action::Nothing, 1};
    case Kind::Toggle: return RemoteCommand{c, RemoteCommand::Action::Set, int(state)};
    case Kind::Hold: return RemoteCommand{c, state ? RemoteCommand::Action::Press : RemoteCommand::Action::Release, int(state)};
    default: return std::nullopt;
    }
}

// A whole number given to a control: a level or a choice within range, a
// button's state.
std::optional<RemoteCommand> wholeValue(Control *c, qint64 v)
{
    if (isButton(*c))
        return buttonState(c, v);
    // Both ends are allowed. The test is made on 64 bits, before the cast to int below, so a huge
    // number is refused instead of wrapping into the range.
    if (v < c->minimum() || v > c->maximum())
        return std::nullopt;
    return RemoteCommand{c, RemoteCommand::Action::Set, int(v)};
}

// A real number: a level's place along its travel (0..1), or a whole
// number written as a real for the others.
std::optional<RemoteCommand> realValue(Control *c, double v)
{
    // NaN would slip through the range test below, since both of its comparisons are false for it.
    if (!std::isfinite(v))
        return std::nullopt;
    if (c->kind() == Kind::Level) {
        if (v < 0.0 || v > 1.0)
            return std::nullopt;
        // The place is rounded to one of 10000 steps of the travel: 0.5 gives step 5000 and
        // 0.33333 gives 3333, which valueAtTravel() turns into a level.
        constexpr int kTravel = 10000;
        return RemoteCommand{c, RemoteCommand::Action::Set, c->valueAtTravel(int(std::lround(v * kTravel)), kTravel)};
    }
    // For a button or a choice 1.0 counts as 1 and 1.5 is refused. The bound on the size keeps the
    // cast to qint64 well defined.
    if (v != std::floor(v) || std::fabs(v) > 1e6)
        return std::nullopt;
    return wholeValue(c, qint64(v));
}

} // namespace

std::optional<RemoteCommand> parseWebMessage(const QByteArray &text, const ControlRegistry &registry)
{
    if (text.isEmpty() || text.size() > kMaxWebMessageBytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue op = o.value(QLatin1String("op"));
    const QJsonValue name = o.value(QLatin1String("c"));
    // At most three keys: op, c and, for a set, v. Each operation checks its exact count further
    // down.
    if (!op.isString() || !name.isString() || o.size() > 3)
        return std::nullopt;
    Control *c = registry.find(name.toString());
    if (!c)
        return std::nullopt;
    const QString what = op.toString();
    if (what == QLatin1String("set")) {
        const QJsonValue v = o.value(QLatin1String("v"));
        // With op and c present, a size of 3 leaves room for v alone. A number in quotes, such as
        // "12", is refused.
        if (!v.isDouble() || o.size() != 3)
            return std::nullopt;
        const double d = v.toDouble();
        if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 1e6)
            return std::nullopt;
        // Here v is the level itself even for a fader, unlike OSC's real: "v":1 sets level 1,
        // while an OSC f of 1.0 sets the top of the travel.
        return wholeValue(c, qint64(d));
    }
    // Press and release carry op and c only, so a stray v refuses the message.
    if (o.size() != 2)
        return std::nullopt;
    if (what == QLatin1String("press")) {
        // A level has no pressed state; a choice does accept a press.
        if (c->kind() == Kind::Level)
            return std::nullopt;
        return RemoteCommand{c, RemoteCommand::Action::Press, 1};
    }
    if (what == QLatin1String("release")) {
        if (!isButton(*c) && c->kind() != Kind::Choice)
            return std::nullopt;
        // Only a hold has something to let go. The other buttons and a choice accept the release
        // and do nothing, so a page can send press and release alike for them.
        return RemoteCommand{c, c->kind() == Kind::Hold ? RemoteCommand::Action::Release : RemoteCommand::Action::Nothing, 0};
    }
    return std::nullopt;
}

QByteArray oscAddress(const QString &controlName)
{
    QByteArray name = ControlRegistry::normalizedName(controlName).toUtf8();
    name.replace(' ', '/');
    return QByteArrayLiteral("/jdl/") + name;
}

Control *controlOfOscAddress(const char *address, const ControlRegistry &registry)
{
    static const char kPrefix[] = "/jdl/";
    // The size less one leaves out the literal's closing zero, so only the five characters of the
    // prefix are compared.
    if (!address || std::strncmp(address, kPrefix, sizeof kPrefix - 1) != 0)
        return nullptr;
    const QByteArray rest(address + sizeof kPrefix - 1);
    // Slashes become spaces below, so a space already present would blur two spellings of one
    // name.
    if (rest.size() > 64 || rest.contains(' '))
        return nullptr;
    QByteArray name = rest;
    name.replace('/', ' ');
    Control *c = registry.find(QString::fromUtf8(name));
    // Only the control's own address: "/jdl/fader//3" is not "/jdl/fader/3".
    return c && oscAddress(c->name()) == QByteArray(address) ? c : nullptr;
}

QString oscArgumentText(const Control::Spec &spec)
{
    switch (spec.kind) {
    case Kind::Level:
        return QStringLiteral("`f` 0..1 along the travel (bottom 0, top 1), or `i` the level %1..%2 (bottom %3)")
            .arg(spec.minimum).arg(spec.maximum).arg(spec.bottomValue);
    case Kind::Choice: {
        QStringList choices;
        for (int i = 0; i < spec.choices.size(); ++i)
            choices.append(QStringLiteral("%1 \u201c%2\u201d").arg(i).arg(spec.choices.at(i)));
        return QStringLiteral("`i` the choice: ") + choices.join(QStringLiteral(", "));
    }
    case Kind::Press: return QStringLiteral("`i 1`, or no argument: pressed");
    case Kind::Toggle: return QStringLiteral("`i 1` on, `i 0` off; no argument flips it");
    case Kind::Hold: return QStringLiteral("`i 1` held, `i 0` let go");
    }
    return QString();
}

QString oscFeedbackText(const Control::Spec &spec)
{
    switch (spec.kind) {
    case Kind::Level: return QStringLiteral("`f` 0..1");
    case Kind::Choice: return QStringLiteral("`i` the choice");
    case Kind::Press: return QStringLiteral("`i` 1 lit, 0 not");
    case Kind::Toggle: return QStringLiteral("`i` 1 on, 0 off");
    case Kind::Hold: return QStringLiteral("`i` 1 held, 0 not");
    }
    return QString();
}

QString oscAddressTable(const ControlRegistry &registry)
{
    QString out = QStringLiteral("| Address | Control | Sent to the console | Sent back |\n|---|---|---|---|\n");
    for (const Control *c : registry.controls()) {
        // The fields are given by position, so their order must follow that of Control::Spec.
        Control::Spec spec{c->name(), c->caption(), c->kind(), c->minimum(), c->maximum(), c->bottomValue(), c->choices()};
        // The four texts are put in by a single arg() call, so a "%1" inside a caption is left as
        // it is.
        out += QStringLiteral("| `%1` | %2 | %3 | %4 |\n")
                   .arg(QString::fromUtf8(oscAddress(c->name())), c->caption(), oscArgumentText(spec), oscFeedbackText(spec));
    }
    return out;
}

std::optional<RemoteCommand> parseOscMessage(const char *address, const OscDecoded &message,
                                             const ControlRegistry &registry)
{
    Control *c = controlOfOscAddress(address, registry);
    if (!c)
        return std::nullopt;
    // The decoder sets count to -1 when the type tags and the arguments disagree; that is neither
    // 0 nor 1, so it is refused below.
    if (message.count == 0) {
        if (c->kind() == Kind::Level)
            return std::nullopt;
        return RemoteCommand{c, RemoteCommand::Action::Press, 1};
    }
    if (message.count != 1)
        return std::nullopt;
    const OscArgument &arg = message.first;
    switch (arg.type) {
    case 'i':
    case 'h': return wholeValue(c, arg.whole);
    case 'f':
    case 'd': return realValue(c, arg.real);
    // T and F carry no data: the tag itself is the state, 1 or 0. A level or a choice takes
    // neither.
    case 'T': return isButton(*c) ? buttonState(c, 1) : std::nullopt;
    case 'F': return isButton(*c) ? buttonState(c, 0) : std::nullopt;
    default: return std::nullopt;
    }
}

std::optional<RemoteCommand> parseOscPacket(const void *data, std::size_t size, const ControlRegistry &registry)
{
    // The size is tested before the first byte is read. A message starts with '/', a bundle with
    // '#', so bundles stop here, before the module is opened.
    if (!data || size < 4 || size > 65536 || static_cast<const char *>(data)[0] != '/')
        return std::nullopt;
    const RemoteModule *module = remoteModule();
    if (!module)
        return std::nullopt;
    std::vector<char> bytes(static_cast<const char *>(data), static_cast<const char *>(data) + size);
    OscDecoded message;
    if (!module->decodeOscMessage(bytes.data(), bytes.size(), &message))
        return std::nullopt;
    // The address is the packet's first string, which the decoding checked.
    return parseOscMessage(bytes.data(), message, registry);
}

} // namespace remotemessage

} // namespace jdl
