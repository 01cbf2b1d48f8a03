#pragma once

#include "core/fileerror.h"

#include <QString>
#include <QStringList>

namespace jdl {

// What the console does with DMX through OLA, as kept in dmx.ini in the
// program folder. Plain numbers, so that every front end may hold them.
struct DmxSettings {
    static constexpr int kMinUniverse = 0;
    static constexpr int kMaxUniverse = 65535;
    static constexpr int kMinAddress = 1;
    static constexpr int kMaxAddress = 505;   // the eighth channel is 512 at most
    static constexpr int kMinOnLevel = 1;
    static constexpr int kMaxOnLevel = 255;

    // The console as a DMX source: its pattern on eight channels.
    bool outputOn = false;
    int outputUniverse = 1;
    int outputAddress = 1;
    int onLevel = 255;
    // The board as a DMX fixture: it follows eight channels.
    bool inputOn = false;
    int inputUniverse = 1;
    int inputAddress = 1;
    // olad's RPC port (only in the file: 9010 unless olad runs elsewhere).
    int olaPort = 9010;

    bool operator==(const DmxSettings &o) const
    {
        return outputOn == o.outputOn && outputUniverse == o.outputUniverse && outputAddress == o.outputAddress
            && onLevel == o.onLevel && inputOn == o.inputOn && inputUniverse == o.inputUniverse
            && inputAddress == o.inputAddress && olaPort == o.olaPort;
    }
    bool operator!=(const DmxSettings &o) const { return !(*this == o); }
};

// How reading dmx.ini went.
//
// A link whose own entries cannot be used does not start: a value that is
// no number, a number out of its range, a switch other than 0 or 1, for the
// output [Sortie DMX] active, univers, adresse, niveau, for the input
// [Entree DMX] active, univers, adresse, and for both [OLA] port. A bad
// value never falls back to a default that would send to, or follow,
// channels nobody chose. Each such entry is named, in French, with what is
// wrong with it.
struct DmxSettingsRead {
    // As read: a number out of its range as written (the dialog shows it to
    // be mended), a value that is no number at its default.
    DmxSettings settings;
    // The file could not be read (None when read, or when there is none):
    // every link stays off and the file is left as it is.
    FileProblem problem = FileProblem::None;
    QStringList outputFaults;   // "[Sortie DMX] adresse = 512 : hors de 1 à 505"
    QStringList inputFaults;
    QStringList sharedFaults;   // [OLA] port: both links
    bool outputSwitchFault = false;   // [Sortie DMX] active unreadable
    bool inputSwitchFault = false;    // [Entree DMX] active unreadable

    bool outputUsable() const { return problem == FileProblem::None && outputFaults.isEmpty() && sharedFaults.isEmpty(); }
    bool inputUsable() const { return problem == FileProblem::None && inputFaults.isEmpty() && sharedFaults.isEmpty(); }
    // Everything wrong with the file, in French, naming it; empty when all
    // is well.
    QStringList problems() const;
};

// Reads dmx.ini (path, within folder). A missing file gives the defaults and
// no problem.
DmxSettingsRead readDmxSettingsFile(const QString &path, const QString &folder);
// The settings of readDmxSettingsFile(), with its problems joined in
// *message (empty when none).
DmxSettings readDmxSettings(const QString &path, const QString &folder, QString *message = nullptr);

// The entries a change writes.
enum DmxEntries {
    DmxOutputSwitch = 1,   // [Sortie DMX] active
    DmxOutputTarget = 2,   // [Sortie DMX] univers, adresse, niveau
    DmxInputSwitch = 4,    // [Entree DMX] active
    DmxInputSource = 8,    // [Entree DMX] univers, adresse
    DmxOlaPort = 16,       // [OLA] port
    DmxAllEntries = 31,
};

// Writes the given entries of dmx.ini at once (never half-written). An entry
// the file already holds with that value, readable, keeps its line as it
// stands; the others are rewritten in place or added. Every other byte of the
// file stays: comments, unknown entries, lines it cannot read. A file that
// exists but cannot be read (not a regular file, too big, not text, a link
// leading out of folder, no access) is never replaced: false, with
// *leftAsIs set. On failure returns false with a French reason naming the
// file in *error.
bool saveDmxSettings(const DmxSettings &settings, const QString &path, const QString &folder,
                     QString *error = nullptr, int entries = DmxAllEntries, bool *leftAsIs = nullptr);

} // namespace jdl
