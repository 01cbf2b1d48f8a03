/*
 * Measures the contrast between colours and derives the editors' colours from a palette.
 * EditorColours::of starts from fixed hues or mixes of the palette's text and base, and readableOn
 * shifts those that need contrast. Nothing is cached, so a new palette needs a new call to of.
 */
#include "gui/palettecolours.h"

#include <QtMath>

namespace jdl {

namespace {

// Turns an sRGB component (0 to 1) into linear light, which the luminance weights require.
double channel(double value)
{
    return value <= 0.03928 ? value / 12.92 : qPow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &c)
{
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Putting the lighter on top makes the argument order irrelevant; white and black give 1.05 /
    // 0.05 = 21.
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

QColor mixColours(const QColor &a, const QColor &b, double amount)
{
    const double t = qBound(0.0, amount, 1.0);
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

QColor readableOn(const QColor &wanted, const QColor &background, double ratio)
{
    if (contrastRatio(wanted, background) >= ratio)
        return wanted;
    // Toward white on a dark background, toward black on a light one:
    // whichever end stands out more.
    const double bg = luminance(background);
    // Compares white's contrast with black's: a luminance of 0.1 gives 7 against 3, so white.
    const QColor end = (1.05 / (bg + 0.05)) >= ((bg + 0.05) / 0.05) ? QColor(Qt::white) : QColor(Qt::black);
    for (int step = 1; step <= 20; ++step) {
        const QColor mixed = mixColours(wanted, end, step / 20.0);
        if (contrastRatio(mixed, background) >= ratio)
            return mixed;
    }
    // Reached only when ratio exceeds what the better end offers; that end gives at least about
    // 4.58, so 4.5 is attainable.
    return end;
}

EditorColours EditorColours::of(const QPalette &palette)
{
    const QColor base = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    EditorColours c;
    c.end = readableOn(QColor(40, 90, 200), base);
    c.comment = readableOn(mixColours(text, base, 0.4), base);
    c.cycle = readableOn(QColor(20, 120, 60), base);
    c.unknown = readableOn(QColor(190, 40, 40), base);
    c.noStep = readableOn(QColor(170, 90, 0), base);
    c.afterEnd = readableOn(mixColours(text, base, 0.5), base);
    c.lit = QColor(220, 30, 30);
    // Deliberately faint: 13% of the way from base to text, without readableOn.
    c.unlit = mixColours(base, text, 0.13);
    c.playing = readableOn(QColor(255, 210, 60), base, 1.0);
    return c;
}

} // namespace jdl
