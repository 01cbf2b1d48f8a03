// The mixing desk behind the fader panel and the "Auxiliaires" cover plate.
// The seats of the knobs, level displays, lamps and gauges follow the desk
// geometry (core/deskgeometry.h), so they lie under the panel's controls.

#include "gui/pictures/paintkit.h"

#include "core/deskgeometry.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QtMath>

#include <array>
#include <cmath>

namespace jdl::paint {

namespace {

// Desk units to pixels, unrounded.
qreal px(int units) { return desk::toPixelsF(units); }
// Desk units to whole pixels, as the panel places its controls.
int wholePx(int units) { return desk::toPixels(units); }

size_t at(int column) { return static_cast<size_t>(column); }

// The knob's centre line (in whole desk units).
qreal knobCentreX(int column) { return px(desk::kKnobLefts[at(column)] + desk::kKnobWidth / 2); }

// Centre y of the knob in the middle of the band of tops that give `level`.
qreal levelY(int level)
{
    return desk::toPixelsF(desk::middleTopForLevel(level) + desk::kKnobHeight / 2.0);
}

void groove(QPainter &p, qreal cx, const Look &look)
{
    const qreal top = px(desk::kHighestKnobTop + desk::kKnobHeight / 2) - 6;
    const qreal bottom = px(desk::kLowestKnobTop + desk::kKnobHeight / 2) + 6;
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
    for (int level = desk::kGaugeMin; level <= desk::kGaugeMax; ++level) {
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
    for (int i = 0; i < desk::kFaderCount; ++i) {
        const bool general = i == desk::kGeneralFader;
        const qreal cx = knobCentreX(i);

        // Level display window behind the level of fader i.
        QRectF display(px(desk::kLevelLefts[at(i)]) - 2.5, wholePx(desk::kLevelTop) - 2.5,
                       wholePx(desk::kLevelWidth) + 5, wholePx(desk::kLevelHeight) + 4);
        well(p, display, QColor(0x0c, 0x0c, 0x0a), 1.5);
        QLinearGradient glass(display.topLeft(), display.bottomLeft());
        glass.setColorAt(0.0, QColor(255, 255, 255, 26));
        glass.setColorAt(0.45, QColor(255, 255, 255, 0));
        p.fillRect(display.adjusted(1, 1, -1, -1), glass);

        // Lamp indicator seat.
        well(p, QRectF(px(desk::kLampLefts[at(i)]) - 1.5, wholePx(desk::kLampTop) - 3.5,
                       wholePx(desk::kLampWidth) + 3, wholePx(desk::kLampHeight) + 8),
             look.well, 1);
        // Gauge well.
        well(p, QRectF(px(desk::kGaugeLefts[at(i)]) - 1.5, wholePx(desk::kGaugeTop) - 1.5,
                       wholePx(desk::kGaugeWidth) + 3, wholePx(desk::kGaugeHeight) + 3.5),
             look.well, 1);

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
