#include "animationfiles.h"

#include "textfile.h"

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

FileLoad failedLoad(const QString &path)
{
    FileLoad result;
    result.message = unreadableFileMessage(path);
    return result;
}

} // namespace

QString unreadableFileMessage(const QString &path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (!info.exists())
        return QStringLiteral("Fichier introuvable : %1").arg(name);
    return QStringLiteral("Fichier illisible : %1").arg(name);
}

FileLoad loadAnimationFile(const QString &path, AnimationTable &table)
{
    const std::optional<QStringList> lines = readTextLines(path);
    if (!lines)
        return failedLoad(path);
    FileLoad result;
    result.ok = true;
    for (const QString &line : *lines) {
        if (result.lines == kMaxFileLines)
            break;
        ++result.lines;
        table[static_cast<size_t>(result.lines)] = line;
    }
    return result;
}

FileLoad loadSequenceFile(const QString &path, SequenceTable &table)
{
    const std::optional<QStringList> lines = readTextLines(path);
    if (!lines)
        return failedLoad(path);
    FileLoad result;
    result.ok = true;
    for (const QString &line : *lines) {
        if (line.startsWith(QLatin1Char(';')))
            continue;
        if (result.lines == kMaxFileLines)
            break;
        ++result.lines;
        table[static_cast<size_t>(result.lines)] = trimSpaces(line);
    }
    return result;
}

FileLoad loadCycleFile(const QString &path, CycleTable &table)
{
    const std::optional<QStringList> lines = readTextLines(path);
    if (!lines)
        return failedLoad(path);
    FileLoad result;
    result.ok = true;
    for (const QString &line : *lines) {
        if (result.lines == kCycleTableSize)
            break;
        table[static_cast<size_t>(result.lines)] = line;
        ++result.lines;
    }
    return result;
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
