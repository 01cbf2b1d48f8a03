// The mixing desk behind the fader panel and the "Auxiliaires" cover plate.
// Positions follow the panel's layout in twips, divided by 15 for pixels.

#include "gui/pictures/paintkit.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QtMath>

#include <array>
#include <cmath>

namespace jdl::paint {

namespace {

constexpr qreal kTwip = 1.0 / 15.0;

// Lefts in twips of each column's controls, fader 0 to 8.
constexpr std::array<int, 9> kKnobLeft{900, 1890, 3150, 4140, 5160, 6180, 7200, 8190, 9210};
constexpr std::array<int, 9> kLevelLeft{780, 1800, 2790, 3840, 4860, 5850, 6900, 7920, 9030};
constexpr std::array<int, 9> kLampLeft{750, 1770, 2790, 3810, 4830, 5820, 6840, 7860, 8970};
constexpr std::array<int, 9> kGaugeLeft{750, 1740, 2790, 3780, 4770, 5820, 6840, 7830, 8910};

constexpr int kKnobWidth = 495;
constexpr int kKnobHeight = 315;
constexpr int kTopMin = 605;  // highest knob top
constexpr int kTopMax = 3075; // lowest knob top

qreal px(int twips) { return twips * kTwip; }

qreal knobCentreX(int column) { return px(kKnobLeft[column] + kKnobWidth / 2.0); }

// Centre y of the knob in the middle of the band of tops that give `level`
// (level = 21 - (3090 - top) / 110, rounded down).
qreal levelY(int level)
{
    const qreal top = 3090.0 - (21 - level) * 110.0 + 55.0;
    return (top + kKnobHeight / 2.0) * kTwip;
}

void groove(QPainter &p, qreal cx, const Look &look)
{
    const qreal top = px(kTopMin + kKnobHeight / 2) - 6;
    const qreal bottom = px(kTopMax + kKnobHeight / 2) + 6;
    well(p, QRectF(cx - 2.5, top, 5, bottom - top), look.well, 2.5);
    // A thin line of light at the bottom of the slot where the track shows.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(255, 255, 255, 22), 0.6));
    p.drawLine(QPointF(cx + 0.4, top + 3), QPointF(cx + 0.4, bottom - 3));
    p.restore();
}

void scale(QPainter &p, qreal cx, const Look &look, bool general)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor major = general ? look.accent : look.ink;
    const QFont numbers = dejaVu(6, false, false, true);
    for (int level = 0; level <= 20; ++level) {
        const qreal y = levelY(level);
        const bool isMajor = level % 5 == 0;
        const qreal inner = 5.0;
        const qreal outer = isMajor ? 10.0 : 8.0;
        QPen pen(isMajor ? major : look.inkDim, isMajor ? 0.9 : 0.6);
        pen.setCapStyle(Qt::FlatCap);
        // Shadow first so the marks look printed onto the metal.
        QPen shadow(QColor(0, 0, 0, 120), pen.widthF());
        shadow.setCapStyle(Qt::FlatCap);
        p.setPen(shadow);
        p.drawLine(QPointF(cx - outer + 0.4, y + 0.5), QPointF(cx - inner + 0.4, y + 0.5));
        p.drawLine(QPointF(cx + inner + 0.4, y + 0.5), QPointF(cx + outer + 0.4, y + 0.5));
        p.setPen(pen);
        p.drawLine(QPointF(cx - outer, y), QPointF(cx - inner, y));
        p.drawLine(QPointF(cx + inner, y), QPointF(cx + outer, y));
        if (isMajor) {
            printedText(p, QRectF(cx + 11.6, y - 4, 10, 8), Qt::AlignLeft | Qt::AlignVCenter,
                        QString::number(level), numbers, major, 0.6);
        }
    }
    p.restore();
}

void deskScrews(QPainter &p, const QSizeF &size)
{
    screw(p, QPointF(10, 10), 3.2, 35);
    screw(p, QPointF(size.width() - 10, 10), 3.2, 110);
    screw(p, QPointF(10, 246), 3.2, 160);
    screw(p, QPointF(size.width() - 10, 246), 3.2, 70);
}

void grille(QPainter &p, const QRectF &area, const Look &look)
{
    for (qreal x = area.left(); x + 2.2 <= area.right(); x += 5.0)
        well(p, QRectF(x, area.top(), 2.4, area.height()), look.barDark.darker(130), 1.2);
}

void bottomBar(QPainter &p, const QSizeF &size, const Look &look, int seed)
{
    // The bar is the strip from x 76 to 687, y 260 to 341, kept inside the
    // panel's frame when the panel is smaller.
    const QRectF bar = QRectF(76, 260, 611, 81).intersected(
        QRectF(0, 0, size.width() - 1.5, size.height() - 1.5));
    // Drop shadow of the raised plate.
    p.fillRect(bar.translated(1.2, 1.2), QColor(0, 0, 0, 90));
    brushedMetal(p, bar, look.bar.lighter(125), look.barDark, look.grain * 0.8, quint32(seed) * 7 + 3);
    raisedEdge(p, bar, 1.5);

    screw(p, QPointF(bar.left() + 7, bar.top() + 7), 2.6, 20);
    screw(p, QPointF(bar.left() + 7, bar.bottom() - 7), 2.6, 140);
    screw(p, QPointF(bar.right() - 7, bar.bottom() - 7), 2.6, 65);

    // Auxiliaries lever seat and its mark.
    well(p, QRectF(92.5, 286.5, 15, 26), look.well, 1.5);
    const QFont mark = dejaVu(9, true);
    printedText(p, QRectF(112, 286, 40, 12), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("AUX"),
                mark, look.ink);

    // Table lever seat and its mark.
    well(p, QRectF(614.5, 288.5, 15, 26), look.well, 1.5);
    printedText(p, QRectF(560, 288, 51, 12), Qt::AlignRight | Qt::AlignVCenter,
                QStringLiteral("TABLE"), mark, look.ink);

    // Indicator light seat.
    well(p, QRectF(656.5, 264.5, 30, 29), look.well, 2);
    printedText(p, QRectF(646, 296, 40, 9), Qt::AlignHCenter | Qt::AlignVCenter,
                QStringLiteral("USB"), dejaVu(6, true), look.inkDim);

    // Name plate between two grilles.
    grille(p, QRectF(170, 280, 92, 40), look);
    grille(p, QRectF(450, 280, 92, 40), look);
    QFont title = dejaVu(14, true);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 2.2);
    printedText(p, QRectF(262, 277, 188, 20), Qt::AlignCenter, QStringLiteral("JEU DE LUMIÈRE"),
                title, look.ink, 0.7);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient line(QPointF(276, 0), QPointF(436, 0));
    QColor clear = look.accent;
    clear.setAlpha(0);
    line.setColorAt(0.0, clear);
    line.setColorAt(0.2, look.accent);
    line.setColorAt(0.8, look.accent);
    line.setColorAt(1.0, clear);
    p.fillRect(QRectF(276, 300, 160, 1.2), line);
    p.restore();
    QFont sub = dejaVu(8);
    sub.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    printedText(p, QRectF(262, 304, 188, 13), Qt::AlignCenter,
                QStringLiteral("console 8 canaux  ·  USB"), sub, look.inkDim);
}

} // namespace

void paintDesk(QPainter &p, const QSizeF &size, int lookIndex)
{
    const Look &look = deskLook(lookIndex);
    const QRectF all(QPointF(0, 0), size);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);

    brushedMetal(p, all, look.metalLight, look.metalDark, look.grain, 7u + quint32(lookIndex));
    raisedEdge(p, all, 2.0);

    // Meter bridge: a recessed band carrying the level displays (the warning
    // banner comes down over it).
    const QRectF bridge(40, 7, 632, 27);
    p.fillRect(bridge, QColor(0, 0, 0, 60));
    sunkenEdge(p, bridge, 1.2);

    deskScrews(p, size);

    // Divider setting the general fader apart from the eight channels.
    p.save();
    p.setPen(QPen(QColor(0, 0, 0, 140), 1.0));
    p.drawLine(QPointF(586.5, 38), QPointF(586.5, 250));
    p.setPen(QPen(QColor(255, 255, 255, 45), 1.0));
    p.drawLine(QPointF(587.5, 38), QPointF(587.5, 250));
    p.restore();

    const QFont channelFont = dejaVu(10, true);
    for (int i = 0; i < 9; ++i) {
        const bool general = i == 8;
        const qreal cx = knobCentreX(i);

        // Level display window behind niveau(i).
        QRectF display(px(kLevelLeft[i]) - 2.5, 11.5, 30, 19);
        well(p, display, QColor(0x0c, 0x0c, 0x0a), 1.5);
        QLinearGradient glass(display.topLeft(), display.bottomLeft());
        glass.setColorAt(0.0, QColor(255, 255, 255, 26));
        glass.setColorAt(0.45, QColor(255, 255, 255, 0));
        p.fillRect(display.adjusted(1, 1, -1, -1), glass);

        // Lamp indicator seat.
        well(p, QRectF(px(kLampLeft[i]) - 1.5, 38.5, 20, 15), look.well, 1);
        // Gauge well.
        well(p, QRectF(px(kGaugeLeft[i]) - 1.5, 58.5, 14, 168.5), look.well, 1);

        scale(p, cx, look, general);
        groove(p, cx, look);

        if (!general) {
            printedText(p, QRectF(cx - 10, 228, 20, 13), Qt::AlignCenter, QString::number(i + 1),
                        channelFont, look.ink);
        } else {
            // Accent bar under the general fader's caption place.
            p.fillRect(QRectF(598, 251, 42, 1.2), look.accent);
        }
    }

    // Seat of the master switch, left of the bottom bar.
    well(p, QRectF(8.5, 266.5, 66, 67), look.well, 3);

    bottomBar(p, size, look, lookIndex);
}

void paintPlate(QPainter &p, const QSizeF &size, int lookIndex)
{
    const Look &look = deskLook(lookIndex);
    const QRectF all(QPointF(0, 0), size);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);

    brushedMetal(p, all, look.metalLight.lighter(108), look.metalDark, look.grain,
                 101u + quint32(lookIndex));
    raisedEdge(p, all, 2.0);
    const QRectF inner = all.adjusted(6, 6, -6, -6);
    sunkenEdge(p, inner, 0.8, 0.8);

    screw(p, QPointF(14, 14), 3.4, 30);
    screw(p, QPointF(size.width() - 14, 14), 3.4, 120);
    screw(p, QPointF(14, size.height() - 14), 3.4, 75);
    screw(p, QPointF(size.width() - 14, size.height() - 14), 3.4, 155);

    QFont title = dejaVu(30, true);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 3.0);
    const QRectF textRect(0, size.height() / 2 - 26, size.width(), 40);
    printedText(p, textRect, Qt::AlignCenter, QStringLiteral("Auxiliaires"), title, look.ink, 0.75);
    const qreal textWidth = QFontMetricsF(title).horizontalAdvance(QStringLiteral("Auxiliaires"));
    const qreal cx = size.width() / 2;
    const qreal lineY = size.height() / 2 - 6;
    for (int side = -1; side <= 1; side += 2) {
        const qreal from = cx + side * (textWidth / 2 + 18);
        const qreal to = cx + side * (size.width() / 2 - 40);
        QLinearGradient g(QPointF(from, 0), QPointF(to, 0));
        QColor clear = look.accent;
        clear.setAlpha(0);
        g.setColorAt(0.0, look.accent);
        g.setColorAt(1.0, clear);
        p.fillRect(QRectF(qMin(from, to), lineY, qAbs(to - from), 1.4), g);
    }
    printedText(p, QRectF(0, size.height() / 2 + 16, size.width(), 14), Qt::AlignCenter,
                QStringLiteral("température  ·  test des lampes  ·  animations  ·  séquences"),
                dejaVu(9), look.inkDim);

    // Finger grip along the lower edge.
    const qreal gripTop = size.height() - 15;
    for (qreal x = cx - 40; x <= cx + 40; x += 4)
        well(p, QRectF(x, gripTop, 2, 8), look.well, 1);
}

} // namespace jdl::paint
