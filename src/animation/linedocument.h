#pragma once

#include "core/fileerror.h"

#include <QByteArray>
#include <QString>
#include <QVector>

namespace jdl {

// A text file the user may also write by hand, held line by line as it
// stands on disk, so that what the console does not change is saved byte
// for byte: each line keeps its bytes and its own end (CR LF, LF, a lone CR
// or none for a last line without one), a UTF-8 mark at the start stays.
// Lines are read as the console reads them (Windows-1252, or UTF-8 after
// the mark); a line the console writes is encoded the same way and ends
// with CR LF.
class LineDocument
{
public:
    struct Line
    {
        QByteArray bytes;   // without its end
        QByteArray end;     // "\r\n", "\n", "\r" or empty
        bool operator==(const Line &o) const { return bytes == o.bytes && end == o.end; }
        bool operator!=(const Line &o) const { return !(*this == o); }
    };

    // The largest file the editors open.
    static constexpr qint64 kMaxBytes = 4 * 1024 * 1024;

    LineDocument() = default;
    virtual ~LineDocument() = default;

    // Reads the file whole. A file that cannot be read (missing, a link out
    // of withinFolder, not a regular file, too big, holding a NUL byte)
    // leaves the document as it was and returns false with problem set.
    bool load(const QString &path, FileProblem *problem = nullptr, const QString &withinFolder = QString());
    // Takes bytes as a file's contents (a new document, a test).
    void setBytes(const QByteArray &bytes);
    // An empty document for path, nothing on disk yet.
    void startNew(const QString &path);

    // The file's contents as they would be saved now.
    QByteArray bytes() const;
    // Writes bytes() in one piece (the file is never left half-written); a
    // path in withinFolder must stay in it once links are followed, or
    // nothing is written. False with a French reason in error.
    bool save(const QString &path, QString *error, const QString &withinFolder = QString());

    QString path() const { return m_path; }
    // What the document holds differs from what was last read or saved.
    bool isModified() const { return bytes() != m_diskBytes; }
    // What was last read from or written to the file (empty for a new one).
    QByteArray diskBytes() const { return m_diskBytes; }
    bool existsOnDisk() const { return m_onDisk; }
    // Whether the file on disk now differs from what was last read or
    // saved (written by someone else meanwhile, or removed).
    bool changedOnDisk(const QString &withinFolder = QString()) const;
    // The edits stay, but the file as it is now counts as the one read: the
    // user chose to keep the editor's version over the outside change.
    void acceptDiskState(const QString &withinFolder = QString());

    int lineCount() const { return m_lines.size(); }
    const QVector<Line> &lines() const { return m_lines; }
    // Replaces every line (an undo, a redo).
    void setLines(const QVector<Line> &lines);
    QString lineText(int index) const;
    // A line as the console writes it: text encoded, CR LF.
    Line makeLine(const QString &text) const;

    // Edits; each keeps the other lines' bytes. A line inserted after a last
    // line without an end gives that line a CR LF.
    void setLineText(int index, const QString &text);
    void insertLines(int index, const QVector<Line> &lines);
    void removeLines(int index, int count);
    // Moves count lines from index so that the first lands at to (an index
    // in the document once they are taken out).
    void moveLines(int index, int count, int to);

protected:
    // A document of a format that is UTF-8 whether or not it opens with the
    // mark (the mark, when there, still stays).
    explicit LineDocument(bool alwaysUtf8) : m_alwaysUtf8(alwaysUtf8) {}

    // Called after every change of the lines.
    virtual void linesChanged() {}

private:
    QString decode(const QByteArray &bytes) const;
    void parse(const QByteArray &bytes);
    void mendLastEnd();

    QString m_path;
    QByteArray m_prefix;        // the UTF-8 mark when the file has one
    bool m_alwaysUtf8 = false;
    bool m_utf8 = false;
    QVector<Line> m_lines;
    QByteArray m_diskBytes;
    bool m_onDisk = false;
};

} // namespace jdl
