#pragma once

#include "animation/animationfiles.h"
#include "animation/linedocument.h"

#include <QString>
#include <QStringList>

namespace jdl {

// A sequence file as the editor holds it, read as the sequence player reads
// it: a line whose very first character is ";" is a comment; every other
// line, blank ones included, is a step, its text without leading and
// trailing spaces. Lines are kept as they stand: a line the editor did not
// change is saved byte for byte. The player holds kMaxFileLines steps; the
// steps past them are kept in the file and take no part.
class SequenceDocument : public LineDocument
{
public:
    enum class Kind {
        Comment,     // ";..."
        Animation,   // the caption of an animation button
        End,         // "END": back to the first step
        Cycle,       // holds "cycle": the cycle file of that name is applied
        Blank,       // an empty step: a pause that changes nothing
        Unknown,     // any other text: a pause that changes nothing
        Ignored,     // a step past the ones the player holds
    };
    static constexpr int kMaxSteps = kMaxFileLines;

    Kind kind(int row) const;
    // The step's text as the player holds it (trimmed); the comment's text
    // whole for a comment.
    QString stepText(int row) const;
    // The entry the step takes in the player's table (1..255), -1 for a
    // comment or an ignored step.
    int stepNumber(int row) const;
    // The button a step starts (0..8, 12..14), -1 when none.
    int animationButton(int row) const;

    int stepCount() const;   // the steps the player holds
    bool canInsertStep() const { return stepCount() < kMaxSteps; }
    // The player's table for this file: its steps from entry 1 on.
    QStringList steps() const;
    // Pauses in one turn: up to the first END and the empty entry after it,
    // or every entry of the table (and entry 0) without END.
    int pausesPerTurn() const;

    // Edits; a line the editor writes is the step's text alone, or the
    // comment as given (";" put in front when missing).
    bool insertStep(int row, const QString &text);
    void insertComment(int row, const QString &text);
    void setStep(int row, const QString &text);
    void setComment(int row, const QString &text);
    void removeRows(int row, int count) { removeLines(row, count); }
    void moveRows(int row, int count, int to) { moveLines(row, count, to); }
};

// The steps a sequence may name: the captions of the animation buttons, in
// the order the player tries them.
QStringList sequenceAnimationSteps();
// The cycle steps of a program folder: one for each ".txt" file whose name
// holds "cycle" in any case, written as the player needs it (with "cycle"
// in lower case; the player finds the file whatever its case), sorted.
QStringList sequenceCycleSteps(const QString &programFolder);
// What a step of the given kind does, in French, for the list.
QString sequenceKindText(SequenceDocument::Kind kind);

} // namespace jdl
