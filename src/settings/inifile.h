#pragma once

#include "core/fileerror.h"
#include "core/textfile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace jdl {

// A profile (INI) file read and edited the way Windows' private-profile
// functions do it: "[section]" lines followed by "key=value" lines, names
// matched without regard to case, blanks around names and values dropped,
// a value in matching quotes losing them. Editing a value rewrites only the
// line that holds it; every other byte of the file stays as it was.
//
// Text is Windows-1252; a file that opens with the UTF-8 byte-order mark is
// read and written as UTF-8 and keeps its mark.
class IniFile
{
public:
    IniFile() = default;

    // Replaces the content with the given file bytes.
    void setBytes(const QByteArray &bytes);
    // The file bytes as they stand, edits included.
    QByteArray toBytes() const;

    // Reads a file. A missing or unreadable file leaves the content empty and
    // returns false, with a reason in French when error is given and the
    // reason itself when problem is given. Refused too: a file of more than
    // kMaxBytes (FileProblem::TooBig, never read past the limit), one that
    // holds a NUL byte, which no text file does (FileProblem::NotText), and
    // with withinFolder given, a file that lies outside it once links are
    // followed (openRegularFileForReading()).
    bool load(const QString &path, QString *error = nullptr, const QString &withinFolder = QString(),
              FileProblem *problem = nullptr);
    // Writes the content to a file at once (never half-written), within
    // withinFolder when given (writeFileAtomically()). On failure returns
    // false and, when error is given, a reason in French.
    bool save(const QString &path, QString *error = nullptr, const QString &withinFolder = QString()) const;

    // The most a profile file may hold: far more than settings need (the
    // console's own param.ini is under 1 KiB), while a huge file or a link to
    // an endless one costs nothing.
    static constexpr qint64 kMaxBytes = 64 * 1024;

    // Whether key exists in section (first matching section).
    bool contains(const QString &section, const QString &key) const;
    // The names of the sections, in the order of the file (a name written
    // twice comes once, as first written).
    QStringList sectionNames() const;

    // The value of key in section, or defaultValue when the section or key is
    // missing. As with a character buffer of bufferSize places, at most
    // bufferSize - 1 characters come back. The first matching section and the
    // first matching key in it count.
    QString value(const QString &section, const QString &key,
                  const QString &defaultValue = QString(), int bufferSize = 50) const;

    // Writes key=value: in place when the key exists (first matching section,
    // first matching key), otherwise at the end of the section, or in a new
    // section at the end of the file. Line breaks in the value become blanks.
    // Added lines end as the file's lines do (the first line end it holds);
    // a file without any line end gets CR LF.
    void setValue(const QString &section, const QString &key, const QString &value);

    bool isEmpty() const { return m_lines.empty(); }

private:
    using Line = RawTextLine;

    QString decode(const QByteArray &bytes) const;
    QByteArray encode(const QString &text) const;
    int findSection(const QString &section) const;
    int sectionEnd(int header) const;
    int findKey(int header, int end, const QString &key) const;
    QByteArray lineEnd() const;
    void insertLine(int index, const QByteArray &text);

    std::vector<Line> m_lines;
    bool m_utf8 = false;
};

} // namespace jdl
