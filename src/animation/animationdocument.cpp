#include "animation/animationdocument.h"

#include "core/textfile.h"
#include "core/textnumbers.h"
#include "device/lampoutput.h"

namespace jdl {

namespace {

const QString kEnd = QStringLiteral("END");

// A number alone, as the editor writes it: digits only, no sign, no
// blank, no leading zero, 0..255.
bool isPlainStep(const QString &text)
{
    if (text.isEmpty() || text.size() > 3 || (text.size() > 1 && text.at(0) == QLatin1Char('0')))
        return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return text.toInt() <= 255;
}

} // namespace

AnimationDocument::Kind AnimationDocument::kind(int row) const
{
    const QString line = lineText(row);
    if (line == kEnd)
        return Kind::End;
    return isPlainStep(line) ? Kind::Step : Kind::Text;
}

quint8 AnimationDocument::pattern(int row) const
{
    const QString line = lineText(row);
    if (line == kEnd)
        return 0;
    return lampPatternFromValue(leadingNumber(line));
}

int AnimationDocument::endRow() const
{
    for (int row = 0; row < rowCount(); ++row) {
        if (lineText(row) == kEnd)
            return row;
    }
    return -1;
}

bool AnimationDocument::isAfterEnd(int row) const
{
    const int end = endRow();
    return end >= 0 && row > end;
}

bool AnimationDocument::isCellLit(int row, int column) const
{
    return kind(row) != Kind::End && (pattern(row) & cellBit(column)) != 0;
}

void AnimationDocument::setPattern(int row, quint8 value)
{
    if (row < 0 || row >= rowCount())
        return;
    if (kind(row) == Kind::Step && pattern(row) == value)
        return;
    setLineText(row, QString::number(value));
}

void AnimationDocument::toggleCell(int row, int column)
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= kCells || kind(row) == Kind::End)
        return;   // END has no lamps
    setPattern(row, quint8(pattern(row) ^ cellBit(column)));
}

bool AnimationDocument::insertSteps(int row, const QList<quint8> &patterns)
{
    if (patterns.isEmpty() || !canInsert(int(patterns.size())))
        return false;
    QVector<Line> lines;
    for (quint8 value : patterns)
        lines.append(makeLine(QString::number(value)));
    insertLines(qBound(0, row, rowCount()), lines);
    return true;
}

bool AnimationDocument::insertEnd(int row)
{
    if (!canInsert())
        return false;
    insertLines(qBound(0, row, rowCount()), {makeLine(kEnd)});
    return true;
}

bool AnimationDocument::duplicateRows(int row, int count)
{
    if (row < 0 || count <= 0 || row + count > rowCount() || !canInsert(count))
        return false;
    QVector<Line> copies = lines().mid(row, count);
    // A copy of a last line without an end is no longer last.
    insertLines(row + count, copies);
    return true;
}

void AnimationDocument::removeRows(int row, int count)
{
    if (row < 0 || row >= rowCount())
        return;
    removeLines(row, qMin(count, rowCount() - row));
}

void AnimationDocument::moveRows(int row, int count, int to)
{
    if (row < 0 || count <= 0 || row + count > rowCount())
        return;
    moveLines(row, count, qBound(0, to, rowCount() - count));
}

AnimationTable AnimationDocument::table() const
{
    AnimationTable out;
    // As the player's reader keeps them: each line cut to its longest.
    for (int row = 0; row < rowCount(); ++row)
        out[size_t(row + 1)] = lineText(row).left(kMaxTextLineLength);
    return out;
}

QString animationNotes(const AnimationDocument &document)
{
    QStringList notes;
    int texts = 0;
    for (int row = 0; row < document.rowCount(); ++row) {
        if (document.kind(row) == AnimationDocument::Kind::Text)
            ++texts;
    }
    if (texts == 1)
        notes << QStringLiteral("1 ligne n'est pas un nombre seul : le lecteur la joue comme son nombre de tête (0 sans nombre), et elle reste telle quelle tant que vous ne la changez pas.");
    else if (texts > 1)
        notes << QStringLiteral("%1 lignes ne sont pas des nombres seuls : le lecteur les joue comme leur nombre de tête (0 sans nombre), et elles restent telles quelles tant que vous ne les changez pas.").arg(texts);
    if (document.endRow() < 0 && document.rowCount() > 0)
        notes << QStringLiteral("Pas de END : après la dernière ligne, le lecteur continue jusqu'à la 255e avec des pas éteints (ou les lignes d'une animation plus longue lue avant), puis revient au pas 1.");
    if (document.ignoredLineCount() > 0)
        notes << QStringLiteral("%1 lignes après la 255e ne sont jamais lues ; elles restent dans le fichier.").arg(document.ignoredLineCount());
    return notes.join(QLatin1Char('\n'));
}

} // namespace jdl
