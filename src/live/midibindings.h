#pragma once

#include "live/livecontrols.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace jdl {

// Which MIDI control drives which desk control: one control per target
// and one target per control. Kept in a text file of the program folder,
// "midi.txt", one binding a line:
//
//     # a comment
//     fader 1 = cc 1 7
//     bouton 4 = note 10 36
//
// (target names: LiveTarget::fileName(); controls: "cc" or "note", the
// channel 1..16, the number 0..127). A fader takes control changes only.
class MidiBindings
{
public:
    static constexpr qint64 kMaxFileBytes = 64 * 1024;

    std::optional<MidiControl> control(const LiveTarget &target) const;
    std::optional<LiveTarget> target(const MidiControl &control) const;
    // Every binding, in the order of LiveTarget::all().
    QList<QPair<LiveTarget, MidiControl>> all() const;
    bool isEmpty() const { return m_bindings.isEmpty(); }

    // Binds control to target; the target's previous control and the
    // control's previous target are let go. Refused (false) for an invalid
    // target or control, and for a note on a fader.
    bool bind(const LiveTarget &target, const MidiControl &control);
    bool clear(const LiveTarget &target);   // false when it had none
    void clearAll() { m_bindings.clear(); }

    // Replaces the bindings by those of the file at path. A missing file
    // holds none. Returns the problems, in French, each naming the file and
    // the line: lines that cannot be read are skipped, the rest is kept.
    QStringList read(const QString &path);
    // Writes every binding to path at once (never half-written). On failure
    // returns false and the reason in French in error.
    bool write(const QString &path, QString *error = nullptr) const;

    static bool accepts(const LiveTarget &target, const MidiControl &control);

private:
    QList<QPair<LiveTarget, MidiControl>> m_bindings;
};

} // namespace jdl
