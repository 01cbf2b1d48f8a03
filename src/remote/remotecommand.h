#pragma once

#include "core/controlregistry.h"
#include "remote/remotemodule.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>

namespace jdl {

// What a remote client (a page, an OSC tool) asks of one control of the
// registry, checked whole before anything is done: the control exists, the
// action suits its kind and the value lies within its range. A message that
// fails any check gives no command at all, and nothing happens.
struct RemoteCommand
{
    enum class Action {
        Set,       // a level, a choice, a toggle's state: value
        Press,     // a button goes down (a hold holds)
        Release,   // a hold lets go
        Nothing,   // a valid message that asks for nothing (a press's button coming up)
    };
    Control *control = nullptr;
    Action action = Action::Nothing;
    int value = 0;

    // Does it, for source (the holds are source's own).
    void apply(const ControlSource &source, qint64 timeNs = 0) const;
};

namespace remotemessage {

// The longest message a page may send; longer ones are refused unread.
constexpr int kMaxWebMessageBytes = 512;

// A page's message, a JSON object:
//   {"op":"set","c":"fader 3","v":12}   a level, a choice, a toggle, a hold's state
//   {"op":"press","c":"bouton 7"}       a button down
//   {"op":"release","c":"flash"}        a hold up
// Anything else (not JSON, another shape, an unknown control, a value out
// of range or not a whole number) gives nothing.
std::optional<RemoteCommand> parseWebMessage(const QByteArray &text, const ControlRegistry &registry);

// The OSC address of a control: "/jdl/" and its name, spaces as slashes
// ("fader 3" -> "/jdl/fader/3", "blackout" -> "/jdl/blackout").
QByteArray oscAddress(const QString &controlName);
// The control an OSC address names, or null.
Control *controlOfOscAddress(const char *address, const ControlRegistry &registry);

// The OSC argument a control takes, in words for the README.
QString oscArgumentText(const Control::Spec &spec);
// What the console sends back at a control's address.
QString oscFeedbackText(const Control::Spec &spec);
// The table of every control's OSC address, in the registry's order, in
// Markdown: address, caption, what it takes, what it sends back. The
// README's table is this text (jeu-de-lumiere --osc-table prints it).
QString oscAddressTable(const ControlRegistry &registry);

// An OSC message to a control: its address and at most one argument.
//   no argument: a press (a button, a toggle flips, a hold holds, a choice
//       goes on);
//   a level: f (or d) 0..1 along the fader's travel, bottom 0, top 1; i (or
//       h) the level itself within its range;
//   a choice: i its index;
//   a button, a toggle, a hold: i, f, T or F, 1 down (on), 0 up (off).
// message is its arguments as the remote's module decoded them.
std::optional<RemoteCommand> parseOscMessage(const char *address, const OscDecoded &message,
                                             const ControlRegistry &registry);
// The same from the bytes of one OSC packet (the fuzz target's door; the
// server gets its messages already split). A bundle gives nothing, and so
// does everything when the remote's module cannot be opened.
std::optional<RemoteCommand> parseOscPacket(const void *data, std::size_t size, const ControlRegistry &registry);

} // namespace remotemessage

} // namespace jdl
