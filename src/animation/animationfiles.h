#pragma once

#include "core/fileerror.h"

#include <QString>
#include <array>

namespace jdl {

// The tables the files are read into. An animation table holds the lines of
// an animation file, line n in entry n (entry 0 is never written); a sequence
// table the steps of a sequence file, from entry 1 the same way; a cycle
// table the lines of a cycle file, line 1 in entry 0.
constexpr int kAnimationTableSize = 256;
constexpr int kSequenceTableSize = 256;
constexpr int kCycleTableSize = 11;
constexpr int kMaxFileLines = 255;     // entries 1..255; further lines are ignored
constexpr int kCycleFaderCount = 9;

using AnimationTable = std::array<QString, kAnimationTableSize>;
using SequenceTable = std::array<QString, kSequenceTableSize>;
using CycleTable = std::array<QString, kCycleTableSize>;
using CycleTops = std::array<int, kCycleFaderCount>;

// Outcome of reading one file. When ok is false the table was left as it was
// and message says why, in French, for the status bar.
struct FileLoad
{
    bool ok = false;
    int lines = 0;        // entries written
    QString message;
};

// Files of the program folder are read with withinFolder set to it: a link
// that leads out of it is refused (FileProblem::LinkLeavesFolder). A sequence
// file is whatever file the user picked, wherever it is. Lines longer than
// kMaxTextLineLength characters are cut to it, and reading stops once the
// table's lines are kept.

// Animation file: every line, stored as read (no trimming, no comments), line
// n into entry n. Entries past the file's last line keep their older text.
FileLoad loadAnimationFile(const QString &path, AnimationTable &table, const QString &withinFolder = QString());

// Sequence file: a line whose very first character is ";" is a comment and is
// dropped; every other line, blank ones included, is a step stored without
// its leading and trailing spaces, from entry 1 on.
FileLoad loadSequenceFile(const QString &path, SequenceTable &table);

// A sequence step as read: without its leading and trailing spaces (tabs and
// other blanks stay).
QString trimSequenceStep(const QString &text);

// Cycle file: lines from entry 0 on; lines past the eleventh are ignored.
FileLoad loadCycleFile(const QString &path, CycleTable &table, const QString &withinFolder = QString());

// The nine knob tops in desk units (core/deskgeometry.h), fader 0 first, one
// decimal number a line, CR LF line ends.
QByteArray cycleFileContents(const CycleTops &tops);

// Writes a cycle file in one piece. A path in programFolder (isInFolder())
// must stay in it: a link there leading out of it, or to nothing, is refused
// and nothing is written (writeFileAtomically()). On failure returns false
// and sets error.
bool saveCycleFile(const QString &path, const CycleTops &tops, QString *error,
                   const QString &programFolder = QString());

// Why a file could not be read, in French, naming the file without its
// folder: "Fichier introuvable : name", "Accès refusé : name"...
QString unreadableFileMessage(const QString &path, FileProblem problem);

} // namespace jdl
