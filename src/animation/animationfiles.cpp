#include "animation/animationfiles.h"

#include "core/fileerror.h"
#include "core/textfile.h"

#include <QFileInfo>

namespace jdl {

namespace {

// Leading and trailing spaces only; tabs and other blanks stay.
QString trimSpaces(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

FileLoad failedLoad(const QString &path, FileProblem problem)
{
    FileLoad result;
    result.message = unreadableFileMessage(path, problem);
    return result;
}

} // namespace

QString unreadableFileMessage(const QString &path, FileProblem problem)
{
    return fileProblemText(problem, FileAccess::Read, QFileInfo(path).fileName());
}

namespace {

// Reads a file's lines into table, from entry first on, at most limit lines
// kept. keep(line) may drop a line (returns false) or rewrite it in place.
// A file that cannot be read leaves the table as it was.
template <typename Table, typename Keep>
FileLoad loadLines(const QString &path, Table &table, int first, int limit, Keep keep)
{
    FileProblem problem = FileProblem::Other;
    const std::optional<QStringList> lines = readTextLines(path, kMaxTextFileBytes, &problem);
    if (!lines)
        return failedLoad(path, problem);
    FileLoad result;
    result.ok = true;
    for (QString line : *lines) {
        if (!keep(line))
            continue;
        if (result.lines == limit)
            break;
        table[static_cast<size_t>(first + result.lines)] = line;
        ++result.lines;
    }
    return result;
}

} // namespace

FileLoad loadAnimationFile(const QString &path, AnimationTable &table)
{
    return loadLines(path, table, 1, kMaxFileLines, [](QString &) { return true; });
}

FileLoad loadSequenceFile(const QString &path, SequenceTable &table)
{
    return loadLines(path, table, 1, kMaxFileLines, [](QString &line) {
        if (line.startsWith(QLatin1Char(';')))
            return false;   // a comment, only when ";" is the very first character
        line = trimSpaces(line);
        return true;
    });
}

FileLoad loadCycleFile(const QString &path, CycleTable &table)
{
    return loadLines(path, table, 0, kCycleTableSize, [](QString &) { return true; });
}

QByteArray cycleFileContents(const CycleTops &tops)
{
    QByteArray bytes;
    for (int top : tops) {
        bytes += QByteArray::number(top);
        bytes += "\r\n";
    }
    return bytes;
}

bool saveCycleFile(const QString &path, const CycleTops &tops, QString *error)
{
    return writeFileAtomically(path, cycleFileContents(tops), error);
}

} // namespace jdl
