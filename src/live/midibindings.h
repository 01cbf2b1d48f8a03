#pragma once

#include "core/controlregistry.h"
#include "core/fileerror.h"
#include "live/livecontrols.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace jdl {

// Which MIDI control drives which desk control: one control per target
// and one target per control. A target is a control of the desk by its
// registry name (backend/deskcontrols.h). Kept in a text file of the program folder,
// "midi.txt", one binding a line:
//
//     # a comment
//     fader 1 = cc 1 7
//     bouton 4 = note 10 36
//
// (target names: the registry's; controls: "cc" or "note", the channel
// 1..16, the number 0..127). A level (a fader) takes control changes only.
//
// The file is the user's as much as the console's: saving touches only the
// lines of the targets whose binding changed since the file was read or
// last saved (a binding changed replaces its target's line, a new one is
// added at the end, one cleared loses its line; clearAll() removes every
// binding line and keeps comments and lines that could not be read). A line
// skipped at reading because its target or control was bound on an earlier
// line goes too when that target or control changes, since it would
// otherwise come back in its place at the next start. Every other byte
// stays as it was, line ends and encoding included. A file that
// exists but cannot be read (not a regular file, too big, holding NUL bytes,
// a link leading out of the program folder, no access) is never replaced:
// the bindings hold for the session and write() says why.
class MidiBindings
{
public:
    static constexpr qint64 kMaxFileBytes = 64 * 1024;

    // The targets: the desk's controls (deskcontrol::specs()), or those given.
    MidiBindings();
    explicit MidiBindings(QList<Control::Spec> targets);

    // Every target's name, in the order the front ends list them; the name
    // of a target as the registry spells it (empty when unknown).
    QStringList targets() const;
    QString targetName(const QString &name) const;

    std::optional<MidiControl> control(const QString &target) const;
    std::optional<QString> target(const MidiControl &control) const;
    // Every binding, in the order of targets().
    QList<QPair<QString, MidiControl>> all() const;
    bool isEmpty() const { return m_bindings.isEmpty(); }

    // Binds control to target; the target's previous control and the
    // control's previous target are let go. Refused (false) for an invalid
    // target or control, and for a note on a fader.
    bool bind(const QString &target, const MidiControl &control);
    bool clear(const QString &target);   // false when it had none
    void clearAll();

    // Replaces the bindings by those of the file at path (within
    // withinFolder when given, as openRegularFileForReading() says). A
    // missing file holds none. Returns the problems, in French, each naming
    // the file (and the line): lines that cannot be read are skipped, the
    // rest is kept; a file that cannot be read gives no binding.
    QStringList read(const QString &path, const QString &withinFolder = QString());
    // The same from the file's bytes; shownName names the file in the
    // problems.
    QStringList readBytes(const QByteArray &bytes, const QString &shownName);

    // Saves the changed targets' lines into the file at path as it stands
    // on disk now, at once (never half-written) and within withinFolder
    // when given; a missing file is made, with a header of comments.
    // Nothing is written when nothing changed. On failure returns false and
    // the reason in French, naming the file, in error; the changes stay
    // pending for the next write.
    bool write(const QString &path, QString *error = nullptr, const QString &withinFolder = QString());

    // The targets whose binding changed since the last read or write.
    QStringList changedTargets() const { return m_changed; }
    // The bytes of a file with the changed targets' bindings written in as
    // write() does: fileBytes as they are but for those lines. newFile: the
    // file does not exist yet (it then opens with the header).
    QByteArray editedBytes(const QByteArray &fileBytes, bool newFile = false) const;

    // The bytes of a file, read as the console reads midi.txt: at most
    // kMaxFileBytes, a regular file, no NUL byte, within withinFolder when
    // given. FileProblem::None when read.
    static FileProblem readFileBytes(const QString &path, QByteArray *bytes,
                                     const QString &withinFolder = QString());

    bool accepts(const QString &target, const MidiControl &control) const;

private:
    void markChanged(const QString &target);
    const Control::Spec *spec(const QString &target) const;

    QList<Control::Spec> m_targets;
    QList<QPair<QString, MidiControl>> m_bindings;
    QStringList m_changed;
};

} // namespace jdl
