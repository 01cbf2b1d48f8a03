#pragma once

#include "animation/animationfiles.h"
#include "animation/linedocument.h"

#include <QList>
#include <QString>

namespace jdl {

// An animation file as the editor holds it: one step a line, each line read
// as the animation player reads it. A line is a step whose pattern is its
// leading number (rounded and kept within a byte, as the board gets it; a
// line that does not begin with a number plays as 0), or exactly "END",
// the loop point. Lines are kept as they stand: a line the editor did not
// change is saved byte for byte, text after a number included. The player
// reads kMaxFileLines lines at most; lines past them stay in the file,
// untouched, and take no part.
class AnimationDocument : public LineDocument
{
public:
    enum class Kind {
        Step,       // a number alone: "24"
        Text,       // anything else, played as its leading number ("12 rouge", "abc" as 0)
        End,        // "END"
    };
    static constexpr int kMaxSteps = kMaxFileLines;
    static constexpr int kCells = 8;

    // The rows the editor shows: the lines the player reads.
    int rowCount() const { return qMin(lineCount(), kMaxSteps); }
    // Lines past kMaxSteps, kept as they are.
    int ignoredLineCount() const { return qMax(0, lineCount() - kMaxSteps); }
    bool canInsert(int count = 1) const { return lineCount() + count <= kMaxSteps; }

    Kind kind(int row) const;
    // The pattern the board gets for the row (0 for END).
    quint8 pattern(int row) const;
    // The row's line as the file has it.
    QString text(int row) const { return lineText(row); }
    // The first END, -1 when there is none: the player loops there.
    int endRow() const;
    // A row the player never reaches from the first step: after END.
    bool isAfterEnd(int row) const;

    // Cell column 0 is the desk's first lamp, bit 7 (128), as the desk
    // shows a playing animation; column 7 is bit 0 (1).
    static quint8 cellBit(int column) { return quint8(0x80 >> column); }
    bool isCellLit(int row, int column) const;

    // Edits. A row written by the editor becomes its number alone.
    void setPattern(int row, quint8 pattern);
    void toggleCell(int row, int column);
    bool insertSteps(int row, const QList<quint8> &patterns);
    bool insertEnd(int row);
    bool duplicateRows(int row, int count);   // the copies follow the rows, byte for byte
    void removeRows(int row, int count);
    void moveRows(int row, int count, int to);

    // The table the player would read from this file.
    AnimationTable table() const;
};

// The lines of a file the editor cannot show as steps, in French, for the
// window: "3 lignes ne sont pas des nombres : elles comptent pour 0".
QString animationNotes(const AnimationDocument &document);

} // namespace jdl
