#pragma once

#include "core/boardrole.h"
#include "core/fileerror.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace jdl {

class IniFile;

// cartes.ini, in the program folder: what the operator chose for each board
// the console has met, by serial number, so that a board plugged in again
// (in this session or a later one) gets its role back, and which board is
// the main one:
//
//     [cartes]
//     principale=VB0002
//     [carte VB0001]
//     role=miroir
//     [carte VB0002]
//     role=eteinte
//
// A serial number is written with every character other than A-Z, 0-9, '.',
// '-' and '_' as %XX (the bytes of its UTF-8 form), so that any serial
// number makes a section name and two serial numbers that differ only by
// case stay apart. Reading, a line that is no section or key=value, a
// section other than these, a role other than "miroir" or "eteinte" and a
// serial number badly written are skipped (and listed); nothing in the file
// is fatal. A board without a role is in mirror.
struct BoardRolesRead
{
    QHash<QString, BoardRole> roles;   // by serial number
    QString mainSerial;                // null when none was chosen
    QStringList skipped;               // what was skipped, in French
    // Why the file was not read, FileProblem::None for a file read or a
    // missing one; message says so naming the file.
    FileProblem problem = FileProblem::None;
    QString message;
    // Every problem, in French, each naming the file: the file that could
    // not be read, or each thing skipped (filled by BoardRolesFile::load()).
    QStringList problems;
};

class BoardRolesFile
{
public:
    static QString fileName() { return QStringLiteral("cartes.ini"); }

    // The section name of a serial number, and back (false when the name is
    // no board's section or is badly written).
    static QString sectionOf(const QString &serial);
    static bool serialOf(const QString &section, QString *serial);

    static BoardRolesRead read(const IniFile &ini);
    // Reads the file; one that cannot be read (a folder, no access, too big,
    // not text, a link leading out of programFolder when given) gives no
    // roles and is left untouched.
    static BoardRolesRead load(const QString &path, const QString &programFolder = QString());

    // Writes every role given and the main board into the file, keeping
    // everything else it holds byte for byte: a role or main board the file
    // already says (in any case, "éteinte" with its accent) keeps its line
    // as written, and no main board chosen adds no line. The file is replaced at once,
    // never half-written, and stays in programFolder when given (a link
    // leading out of it is refused: nothing changes). A file that exists but
    // cannot be read is left alone. On failure returns false with a reason
    // in French naming the file.
    static void store(IniFile &ini, const QHash<QString, BoardRole> &roles, const QString &mainSerial);
    static bool save(const QString &path, const QHash<QString, BoardRole> &roles, const QString &mainSerial,
                     QString *error = nullptr, const QString &programFolder = QString());
};

} // namespace jdl
