#pragma once

#include "core/fileerror.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QFile;

namespace jdl {

// Windows-1252 text, the code page of every text file the console reads and
// writes, through Qt's converter. Every byte reads as a character (the five
// the code page leaves undefined as the C1 control of the same value) and
// writes back the same; characters that Windows-1252 cannot hold are
// written as "?", one for each UTF-16 unit.
QString decodeWindows1252(const QByteArray &bytes);
QByteArray encodeWindows1252(const QString &text);

// Splits text into lines: a line ends at CR LF, LF or a lone CR. A final line
// without an end counts; a final line end does not start another line.
QStringList splitLines(const QString &text);

constexpr qint64 kMaxTextFileBytes = 16 * 1024 * 1024;

// The UTF-8 byte-order mark: a text file that opens with it is UTF-8.
inline const QByteArray kUtf8Mark("\xEF\xBB\xBF");

// A line of a file as it stands, for the files the console edits in place
// (param.ini, dmx.ini, cartes.ini, midi.txt): its bytes and its own end.
struct RawTextLine
{
    QByteArray text;
    QByteArray end;   // "\r\n", "\n", "\r", or empty for a last line without one
};

// The lines of bytes from the offset from on (past a UTF-8 mark, say): CR LF,
// LF or a lone CR ends a line; a last line without an end counts.
std::vector<RawTextLine> splitRawLines(const QByteArray &bytes, qsizetype from = 0);

// Opens file (its name set) for reading, if it is a regular file. The open
// itself never waits, and the type checked is that of what was opened, not
// of a name looked at before: a pipe, a device or a socket (which would hold
// the console in the open or the read for good) is refused as
// FileProblem::NotRegularFile, a folder as FileProblem::IsFolder. With
// withinFolder given, what was opened must also lie inside that folder once
// every link is followed (a file the console finds by name in its program
// folder must be in it): a link that leads out, or a folder on the way that
// does, is refused as FileProblem::LinkLeavesFolder. On failure returns false
// and, when problem is given, says why.
bool openRegularFileForReading(QFile &file, FileProblem *problem = nullptr,
                               const QString &withinFolder = QString());

// Reads the whole of a small text file the console edits in place. Refused
// (nothing, and problem set when given): what openRegularFileForReading()
// refuses, a read error, a file of more than maxBytes (never read past the
// limit) and one that holds a NUL byte, which no text file does.
std::optional<QByteArray> readSmallTextFile(const QString &path, qint64 maxBytes, FileProblem *problem = nullptr,
                                            const QString &withinFolder = QString());

// Lines longer than this are cut to it by the streaming reader: every line
// the console uses (a number, a caption, a cycle's name) is far shorter.
constexpr int kMaxTextLineLength = 4096;

// How much of a text file the streaming reader may read and keep.
struct TextReadLimits
{
    qint64 maxBytes = kMaxTextFileBytes;      // bytes read at most; the rest is ignored
    int maxLineLength = kMaxTextLineLength;   // characters kept of each line
    QString withinFolder;                     // see openRegularFileForReading()
};

// Reads a text file line by line, decoded and split as readTextLines() does,
// handing each line to take() in order until take() returns false (the
// caller keeps enough) or the file or maxBytes ends. Memory is that of one
// line and one block of the file, whatever the file's size. Returns false,
// with problem set when given, when the file cannot be opened or read.
bool readTextLinesWhile(const QString &path, const std::function<bool(QString &line)> &take,
                        const TextReadLimits &limits = TextReadLimits(), FileProblem *problem = nullptr);

// Reads a whole text file as lines. Windows-1252, except that a file opening
// with the UTF-8 byte-order mark is read as UTF-8 (without the mark).
// Returns nothing when the file cannot be opened or read, and then sets
// problem when given; at most maxBytes are read (the rest of a huge file is
// ignored).
std::optional<QStringList> readTextLines(const QString &path, qint64 maxBytes = kMaxTextFileBytes,
                                         FileProblem *problem = nullptr);

// Writes a whole file at once: the data goes to a temporary file beside it,
// which then replaces the file, so the file is never left half-written.
// A link at path is followed: its target is written and the link kept (never
// replaced); a link that leads to nothing is refused. With withinFolder
// given, the file written must lie inside that folder once every link is
// followed: a link (or a folder on the way) leading out of it is refused and
// nothing is written, created or changed anywhere; this is checked on the
// folder actually opened for writing and again just before the temporary
// file replaces the file. On failure returns false and, when error is given,
// the reason in French with the file's path.
bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error = nullptr,
                         const QString &withinFolder = QString());

// Whether name is that of a temporary file writeFileAtomically() makes
// (".<file name>.jdl-" and six letters or digits).
bool isSaveLeftoverName(const QString &name);

// Removes from folder (not its subfolders) the temporary files that a save
// interrupted before its last step left behind: regular files named as
// isSaveLeftoverName() says, never links nor what they lead to. Returns how
// many were removed.
int removeSaveLeftovers(const QString &folder);

} // namespace jdl
