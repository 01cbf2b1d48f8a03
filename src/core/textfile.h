#pragma once

#include "core/fileerror.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

class QFile;

namespace jdl {

// Windows-1252 text, the code page of every text file the console reads and
// writes. Characters that Windows-1252 cannot hold are written as "?".
QString decodeWindows1252(const QByteArray &bytes);
QByteArray encodeWindows1252(const QString &text);

// Splits text into lines: a line ends at CR LF, LF or a lone CR. A final line
// without an end counts; a final line end does not start another line.
QStringList splitLines(const QString &text);

constexpr qint64 kMaxTextFileBytes = 16 * 1024 * 1024;

// Opens file (its name set) for reading, if it is a regular file. The open
// itself never waits, and the type checked is that of what was opened, not
// of a name looked at before: a pipe, a device or a socket (which would hold
// the console in the open or the read for good) is refused as
// FileProblem::NotRegularFile, a folder as FileProblem::IsFolder. On failure
// returns false and, when problem is given, says why.
bool openRegularFileForReading(QFile &file, FileProblem *problem = nullptr);

// Reads a whole text file as lines. Windows-1252, except that a file opening
// with the UTF-8 byte-order mark is read as UTF-8 (without the mark).
// Returns nothing when the file cannot be opened or read, and then sets
// problem when given; at most maxBytes are read (the rest of a huge file is
// ignored).
std::optional<QStringList> readTextLines(const QString &path, qint64 maxBytes = kMaxTextFileBytes,
                                         FileProblem *problem = nullptr);

// Writes a whole file at once: the data goes to a temporary file beside it,
// which then replaces the file, so the file is never left half-written.
// On failure returns false and, when error is given, the reason in French
// with the file's path (describeFileError()).
bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error = nullptr);

} // namespace jdl
