#include "animation/sequencedocument.h"

#include "animation/animationfiles.h"

#include "animation/animationbuttons.h"

#include "core/textfile.h"

#include <QDir>
#include <QRegularExpression>

namespace jdl {

namespace {

constexpr int kNamedButtons[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 14};


bool isComment(const QString &line) { return line.startsWith(QLatin1Char(';')); }

int buttonOf(const QString &step)
{
    for (int k : kNamedButtons) {
        if (step == AnimationButtons::caption(k))
            return k;
    }
    return -1;
}

} // namespace

QString SequenceDocument::stepText(int row) const
{
    const QString line = lineText(row);
    return isComment(line) ? line : trimSequenceStep(line);
}

int SequenceDocument::stepNumber(int row) const
{
    if (row < 0 || row >= lineCount() || isComment(lineText(row)))
        return -1;
    int number = 0;
    for (int i = 0; i <= row; ++i) {
        if (!isComment(lineText(i)))
            ++number;
    }
    return number <= kMaxSteps ? number : -1;
}

SequenceDocument::Kind SequenceDocument::kind(int row) const
{
    const QString line = lineText(row);
    if (isComment(line))
        return Kind::Comment;
    if (stepNumber(row) < 0)
        return Kind::Ignored;
    const QString step = trimSequenceStep(line);
    if (buttonOf(step) >= 0)
        return Kind::Animation;
    if (step == QLatin1String("END"))
        return Kind::End;
    if (step.contains(QLatin1String("cycle")))
        return Kind::Cycle;
    return step.isEmpty() ? Kind::Blank : Kind::Unknown;
}

int SequenceDocument::animationButton(int row) const
{
    return kind(row) == Kind::Animation ? buttonOf(stepText(row)) : -1;
}

int SequenceDocument::stepCount() const
{
    int count = 0;
    for (int i = 0; i < lineCount(); ++i) {
        if (!isComment(lineText(i)))
            ++count;
    }
    return qMin(count, int(kMaxSteps));
}

QStringList SequenceDocument::steps() const
{
    QStringList out;
    for (int i = 0; i < lineCount() && out.size() < kMaxSteps; ++i) {
        const QString line = lineText(i);
        if (!isComment(line))
            out.append(trimSequenceStep(line.left(kMaxTextLineLength)));
    }
    return out;
}

int SequenceDocument::pausesPerTurn() const
{
    const QStringList all = steps();
    const int end = int(all.indexOf(QStringLiteral("END")));
    // Entry 0 is always empty: the step after END, or after entry 255.
    return end >= 0 ? end + 2 : kSequenceTableSize;
}

bool SequenceDocument::insertStep(int row, const QString &text)
{
    if (!canInsertStep())
        return false;
    insertLines(qBound(0, row, lineCount()), {makeLine(trimSequenceStep(text))});
    return true;
}

void SequenceDocument::insertComment(int row, const QString &text)
{
    const QString comment = isComment(text) ? text : QStringLiteral(";") + text;
    insertLines(qBound(0, row, lineCount()), {makeLine(comment)});
}

void SequenceDocument::setStep(int row, const QString &text)
{
    if (kind(row) == Kind::Comment || stepText(row) == trimSequenceStep(text))
        return;   // a step already saying this keeps its spaces
    setLineText(row, trimSequenceStep(text));
}

void SequenceDocument::setComment(int row, const QString &text)
{
    if (kind(row) != Kind::Comment)
        return;
    setLineText(row, isComment(text) ? text : QStringLiteral(";") + text);
}

QStringList sequenceAnimationSteps()
{
    QStringList out;
    for (int k : kNamedButtons)
        out.append(AnimationButtons::caption(k));
    return out;
}

QStringList sequenceCycleSteps(const QString &programFolder)
{
    QStringList out;
    const QStringList names = QDir(programFolder).entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    static const QRegularExpression cycleWord(QStringLiteral("cycle"), QRegularExpression::CaseInsensitiveOption);
    for (const QString &name : names) {
        QString step = name.left(name.size() - 4);
        if (!name.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive) || !step.contains(cycleWord))
            continue;
        if (step != step.trimmed() || step.contains(QLatin1String("..")) || step.contains(QLatin1Char('\\')))
            continue;   // the player could not name it
        if (!step.contains(QLatin1String("cycle")))
            step.replace(cycleWord, QStringLiteral("cycle"));
        if (buttonOf(step) < 0 && step != QLatin1String("END") && !out.contains(step))
            out.append(step);
    }
    return out;
}

QString sequenceKindText(SequenceDocument::Kind kind)
{
    switch (kind) {
    case SequenceDocument::Kind::Comment: return QStringLiteral("commentaire");
    case SequenceDocument::Kind::Animation: return QStringLiteral("animation");
    case SequenceDocument::Kind::End: return QStringLiteral("retour au premier pas");
    case SequenceDocument::Kind::Cycle: return QStringLiteral("cycle des faders");
    case SequenceDocument::Kind::Blank: return QStringLiteral("pas vide : une pause sans rien changer");
    case SequenceDocument::Kind::Unknown: return QStringLiteral("inconnu : une pause sans rien changer");
    case SequenceDocument::Kind::Ignored: return QStringLiteral("au-delà de 255 pas : jamais joué");
    }
    return QString();
}

} // namespace jdl
