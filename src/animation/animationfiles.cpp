#include "animation/animationfiles.h"

#include "core/fileerror.h"
#include "core/folderfiles.h"
#include "core/textfile.h"

#include <QFileInfo>

namespace jdl {

namespace {


FileLoad failedLoad(const QString &path, FileProblem problem)
{
    FileLoad result;
    result.message = unreadableFileMessage(path, problem);
    return result;
}

} // namespace

QString trimSequenceStep(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

QString unreadableFileMessage(const QString &path, FileProblem problem)
{
    return fileProblemText(problem, FileAccess::Read, QFileInfo(path).fileName());
}

namespace {

// Reads a file's lines into table, from entry first on, at most limit lines
// kept. keep(line) may drop a line (returns false) or rewrite it in place.
// Reading stops once limit lines are kept, so a huge file costs no more
// than the lines kept. A file that cannot be read leaves the table as it was.
template <typename Table, typename Keep>
FileLoad loadLines(const QString &path, Table &table, int first, int limit, const QString &withinFolder,
                   Keep keep)
{
    FileProblem problem = FileProblem::Other;
    QStringList kept;
    kept.reserve(limit);
    TextReadLimits limits;
    limits.withinFolder = withinFolder;
    const bool read = readTextLinesWhile(path, [&kept, limit, &keep](QString &line) {
        if (keep(line))
            kept.append(std::move(line));
        return kept.size() < limit;
    }, limits, &problem);
    if (!read)
        return failedLoad(path, problem);
    FileLoad result;
    result.ok = true;
    for (QString &line : kept)
        table[static_cast<size_t>(first + result.lines++)] = std::move(line);
    return result;
}

} // namespace

FileLoad loadAnimationFile(const QString &path, AnimationTable &table, const QString &withinFolder)
{
    return loadLines(path, table, 1, kMaxFileLines, withinFolder, [](QString &) { return true; });
}

FileLoad loadSequenceFile(const QString &path, SequenceTable &table)
{
    return loadLines(path, table, 1, kMaxFileLines, QString(), [](QString &line) {
        if (line.startsWith(QLatin1Char(';')))
            return false;   // a comment, only when ";" is the very first character
        line = trimSequenceStep(line);
        return true;
    });
}

FileLoad loadCycleFile(const QString &path, CycleTable &table, const QString &withinFolder)
{
    return loadLines(path, table, 0, kCycleTableSize, withinFolder, [](QString &) { return true; });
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

bool saveCycleFile(const QString &path, const CycleTops &tops, QString *error, const QString &programFolder)
{
    // In the program folder the cycle must stay in it; a place the user
    // chose elsewhere is written as chosen.
    const bool inFolder = !programFolder.isEmpty() && isInFolder(programFolder, path);
    return writeFileAtomically(path, cycleFileContents(tops), error, inFolder ? programFolder : QString());
}

} // namespace jdl
