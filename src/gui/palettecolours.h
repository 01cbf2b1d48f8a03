#pragma once

#include <QColor>
#include <QPalette>

namespace jdl {

// Colours the editors draw with, made from the window's palette so that a
// dark desktop theme reads as well as a light one. The desk keeps its own
// pictures and colours.

// The contrast of two colours as the accessibility guidelines reckon it,
// from 1 (the same) to 21 (black on white).
double contrastRatio(const QColor &a, const QColor &b);

// wanted, made lighter or darker just enough to reach ratio against
// background (the hue kept as far as it can be).
QColor readableOn(const QColor &wanted, const QColor &background, double ratio = 4.5);

// a and b mixed: amount 0 gives a, 1 gives b.
QColor mixColours(const QColor &a, const QColor &b, double amount);

// The editors' marks on a palette's base, each readable at 4.5:1.
struct EditorColours
{
    QColor end;        // END and its line
    QColor comment;    // comments, and text that is no step
    QColor cycle;      // cycle steps
    QColor unknown;    // steps that do nothing
    QColor noStep;     // animation lines that are no number (they count as 0)
    QColor afterEnd;   // never played
    QColor lit;        // a lamp on in the grid
    QColor unlit;      // a lamp off: close to the background, whatever the theme
    QColor playing;    // the step played now

    static EditorColours of(const QPalette &palette);
};

} // namespace jdl
