// The small parts mounted on the desk: levers, indicator lights, the master
// switches, fader knobs and button faces.

#include "gui/pictures/paintkit.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

namespace jdl::paint {

namespace {

// A small dark mounting plate filling the whole picture, so the part sits
// cleanly in the seat the desk provides for it.
void mountingPlate(QPainter &p, const QSizeF &size, const QColor &light, const QColor &dark)
{
    const QRectF all(QPointF(0, 0), size);
    QLinearGradient g(all.topLeft(), all.bottomRight());
    g.setColorAt(0, light);
    g.setColorAt(1, dark);
    p.fillRect(all, g);
    // Plates narrower than 12 pixels get a thinner edge, a tenth of their width, so it does not
    // crowd the part.
    raisedEdge(p, all, qMin<qreal>(1.2, size.width() / 10));
}

} // namespace

// The lever has fixed measures around the picture's centre. The ball ends 8.6 + 2.1 = 10.7 pixels
// from it, so a picture lower than about 21.4 cuts the tip off. Like the other painters here, it
// leaves its pen, brush and hints set on the painter.
void paintLever(QPainter &p, const QSizeF &size, bool up)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    mountingPlate(p, size, QColor(0x3a, 0x3a, 0x3c), QColor(0x16, 0x16, 0x18));
    const QPointF c(size.width() / 2, size.height() / 2);

    // Threaded bushing the lever pivots in.
    chromeRing(p, c, 4.6, 2.2);
    // chromeRing has restored the caller's pen, so it must be switched off here, or the pivot and
    // the ball tip below would get an outline.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x10, 0x10, 0x12));
    p.drawEllipse(c, 2.2, 2.2);

    // The bat: tapering from the pivot to a rounded tip.
    const qreal dir = up ? -1.0 : 1.0;
    // y grows downwards, so up is the negative direction. In a picture of 14 by 25 the centre is
    // (7, 12.5) and the raised tip (6.4, 3.9); the slight sideways lean keeps the lever from
    // looking flat.
    const QPointF tip(c.x() + (up ? -0.6 : 0.6), c.y() + dir * 8.6);
    // Shadow of the lever on the plate, cast down and to the right.
    QPainterPath shadow;
    // These are the bat's four corners moved by (1, 1). A change to the bat's outline below needs
    // the same change here.
    shadow.moveTo(c + QPointF(-1.1 + 1.0, 1.0));
    shadow.lineTo(tip + QPointF(-1.6 + 1.0, 1.0));
    shadow.lineTo(tip + QPointF(1.6 + 1.0, 1.0));
    shadow.lineTo(c + QPointF(1.1 + 1.0, 1.0));
    shadow.closeSubpath();
    p.fillPath(shadow, QColor(0, 0, 0, 110));

    QPainterPath bat;
    // The bat is 2.2 pixels wide at the pivot and 3.2 at the tip.
    bat.moveTo(c + QPointF(-1.1, 0));
    bat.lineTo(tip + QPointF(-1.6, 0));
    bat.lineTo(tip + QPointF(1.6, 0));
    bat.lineTo(c + QPointF(1.1, 0));
    bat.closeSubpath();
    // The gradient runs only across x, light to dark, which makes the flat shape look like a round
    // rod.
    QLinearGradient metal(QPointF(c.x() - 1.6, 0), QPointF(c.x() + 1.6, 0));
    metal.setColorAt(0.0, QColor(0xf6, 0xf6, 0xf4));
    metal.setColorAt(0.45, QColor(0xbc, 0xbe, 0xc0));
    metal.setColorAt(1.0, QColor(0x5c, 0x5e, 0x62));
    p.fillPath(bat, metal);
    // Ball tip.
    QRadialGradient ball(tip - QPointF(0.8, 0.9), 2.6);
    ball.setColorAt(0.0, QColor(0xff, 0xff, 0xff));
    ball.setColorAt(0.5, QColor(0xb8, 0xba, 0xbc));
    ball.setColorAt(1.0, QColor(0x4a, 0x4c, 0x50));
    p.setBrush(ball);
    p.drawEllipse(tip, 2.1, 2.1);
}

void paintIndicator(QPainter &p, const QSizeF &size, LightColour colour)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    mountingPlate(p, size, QColor(0x34, 0x34, 0x36), QColor(0x12, 0x12, 0x14));
    const QPointF c(size.width() / 2, size.height() / 2);
    // The 1.2 keeps the ring off the plate's raised edge. A picture of 30 by 29 gives an outer
    // radius of 13.3 and a lens of 10.7.
    const qreal outer = qMin(size.width(), size.height()) / 2 - 1.2;
    const qreal inner = outer - 2.6;

    // The halo comes before the ring, which covers its middle, so it lights only the plate around
    // the ring. A second glow on top of the lens makes the lamp itself look lit.
    if (colour == LightColour::Red)
        glow(p, c, outer + 2, QColor(255, 60, 30), 0.55);
    chromeRing(p, c, outer, inner);
    // With no default case, compilers that check enum switches can report a colour that is added
    // without a lens here.
    switch (colour) {
    case LightColour::Red:
        lens(p, c, inner, QColor(0xff, 0xe0, 0xc8), QColor(0xb0, 0x08, 0x04), 0.9);
        glow(p, c, inner * 0.9, QColor(255, 90, 40), 0.45);
        break;
    case LightColour::Green:
        lens(p, c, inner, QColor(0x7e, 0x98, 0x7a), QColor(0x24, 0x36, 0x26), 0.7);
        break;
    case LightColour::Grey:
        lens(p, c, inner, QColor(0x9c, 0x9e, 0x9c), QColor(0x3a, 0x3c, 0x3c), 0.7);
        break;
    }
}

void paintSwitch(QPainter &p, const QSizeF &size, int lookIndex, SwitchState state)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const Look &look = deskLook(lookIndex);
    // Neutral has its own greys for plate, ring, cap and captions, so the look then matters only
    // as the seed of the brushing.
    const bool neutral = state == SwitchState::Neutral;
    const bool on = state == SwitchState::On;

    const QColor plateLight = neutral ? QColor(0x58, 0x58, 0x5a) : look.bar.lighter(150);
    const QColor plateDark = neutral ? QColor(0x2a, 0x2a, 0x2c) : look.barDark;
    const QRectF all(QPointF(0, 0), size);
    brushedMetal(p, all, plateLight, plateDark, 0.5, 17u + quint32(lookIndex));
    raisedEdge(p, all, 1.4);
    const qreal inset = 5.2;
    screw(p, QPointF(inset, inset), 1.9, 40);
    screw(p, QPointF(size.width() - inset, inset), 1.9, 130);
    screw(p, QPointF(inset, size.height() - inset), 1.9, 100);
    screw(p, QPointF(size.width() - inset, size.height() - inset), 1.9, 10);

    const QPointF c(size.width() / 2, size.height() / 2);
    // The radii nest from the outside in. For a picture of 62 by 62 they are 27.8 for the bezel,
    // 24.6 and 21.6 for the light ring and 21.0 for the cap. Together the steps take 10 pixels, so
    // the shorter side must be well above 20.
    const qreal bezel = qMin(size.width(), size.height()) / 2 - 3.2;
    const qreal ringOuter = bezel - 3.2;
    const qreal ringInner = ringOuter - 3.0;
    const qreal cap = ringInner - 0.6;

    QColor ringLit;
    QColor ringUnlit;
    QColor capLight;
    QColor capDark;
    if (neutral) {
        ringLit = QColor(0x90, 0x90, 0x90);
        ringUnlit = QColor(0x70, 0x70, 0x72);
        capLight = QColor(0x6a, 0x6a, 0x6c);
        capDark = QColor(0x22, 0x22, 0x24);
    } else if (lookIndex == 0) {
        ringLit = QColor(0xff, 0x5a, 0x1e);
        ringUnlit = QColor(0x5a, 0x2c, 0x18);
        capLight = QColor(0x5c, 0x58, 0x54);
        capDark = QColor(0x18, 0x16, 0x15);
    } else {
        ringLit = QColor(0x50, 0xd8, 0xff);
        ringUnlit = QColor(0x1c, 0x3e, 0x50);
        capLight = QColor(0x3c, 0x48, 0x60);
        capDark = QColor(0x0a, 0x0e, 0x18);
    }

    // Drop shadow, then the chrome bezel.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 120));
    p.drawEllipse(c + QPointF(1.2, 1.4), bezel, bezel);
    // Painted before the bezel, so that the light shows only on the plate around it.
    if (on)
        glow(p, c, bezel + 4, ringLit, 0.35);
    chromeRing(p, c, bezel, ringOuter);

    // Light ring: a translucent ring that glows when the console is on.
    QPainterPath ring;
    ring.addEllipse(c, ringOuter, ringOuter);
    QPainterPath hole;
    hole.addEllipse(c, ringInner, ringInner);
    ring = ring.subtracted(hole);
    QRadialGradient ringFill(c, ringOuter);
    // Neutral counts as not lit, so it takes the unlit colour and the flatter shading below.
    const QColor ringColour = on ? ringLit : ringUnlit;
    ringFill.setColorAt(0.0, ringColour.lighter(on ? 170 : 110));
    // Only the gradient beyond the hole is seen. At 62 pixels it begins at 21.6 / 24.6, about
    // 0.88, so the visible ring runs from just past this stop to the last one.
    ringFill.setColorAt(0.86, ringColour.lighter(on ? 130 : 100));
    ringFill.setColorAt(1.0, ringColour.darker(on ? 110 : 160));
    p.fillPath(ring, ringFill);
    if (on)
        glow(p, c + QPointF(0, 0), ringOuter + 1, ringLit.lighter(140), 0.25);

    // The push cap; pressed in while on, so it sits lower and catches less light.
    const qreal capRadius = on ? cap - 0.7 : cap;
    // This dark disc keeps the size of the released cap. When the cap shrinks by 0.7 on being
    // pressed, the gap around it widens from 0.3 to about 1 pixel and reads as depth.
    p.setBrush(QColor(0, 0, 0, 160));
    p.drawEllipse(c, cap + 0.3, cap + 0.3);
    QRadialGradient capFill(c - QPointF(capRadius * 0.4, capRadius * 0.45), capRadius * 1.5);
    capFill.setColorAt(0.0, on ? capLight.darker(115) : capLight.lighter(115));
    capFill.setColorAt(0.6, capLight.darker(160));
    capFill.setColorAt(1.0, capDark);
    p.setBrush(capFill);
    // The pressed cap also moves a little to the lower right, away from the light.
    p.drawEllipse(c + (on ? QPointF(0.3, 0.4) : QPointF()), capRadius, capRadius);
    // Soft specular sheen on the cap's upper left.
    QRadialGradient sheen(c - QPointF(capRadius * 0.42, capRadius * 0.5), capRadius * 0.7);
    sheen.setColorAt(0.0, QColor(255, 255, 255, on ? 40 : 70));
    sheen.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setBrush(sheen);
    p.drawEllipse(c, capRadius, capRadius);

    // Captions: what the next press does is written brightest.
    const QColor bright = neutral ? QColor(0xe8, 0xe8, 0xe6) : (on ? ringLit.lighter(130) : QColor(0xee, 0xea, 0xe2));
    const QColor dim = neutral ? QColor(0xb8, 0xb8, 0xb6) : QColor(0x8a, 0x88, 0x84);
    QFont f = dejaVu(8, true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    const QRectF upper(c.x() - capRadius, c.y() - 10.5, 2 * capRadius, 9);
    const QRectF lower(c.x() - capRadius, c.y() + 1.5, 2 * capRadius, 9);
    // Off brightens START, on brightens STOP, and neutral brightens both, since either condition
    // is then met by its first half.
    printedText(p, upper, Qt::AlignCenter, QStringLiteral("START"), f, neutral || !on ? bright : dim, 0.8);
    printedText(p, lower, Qt::AlignCenter, QStringLiteral("STOP"), f, neutral || on ? bright : dim, 0.8);
    // A dark line with a light one 0.7 below it reads as a groove. Both fit in the 3 pixels left
    // free between the two caption boxes.
    p.setPen(QPen(QColor(0, 0, 0, 150), 0.7));
    p.drawLine(QPointF(c.x() - capRadius * 0.55, c.y() + 0.4), QPointF(c.x() + capRadius * 0.55, c.y() + 0.4));
    p.setPen(QPen(QColor(255, 255, 255, 50), 0.6));
    p.drawLine(QPointF(c.x() - capRadius * 0.55, c.y() + 1.1), QPointF(c.x() + capRadius * 0.55, c.y() + 1.1));
}

void paintKnob(QPainter &p, const QSizeF &size, bool selected)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF all(QPointF(0, 0), size);
    const qreal w = size.width();
    const qreal h = size.height();

    // Body: a moulded cap, lit from above, with bevelled ends.
    QLinearGradient body(all.topLeft(), all.bottomLeft());
    body.setColorAt(0.0, QColor(0x5e, 0x5e, 0x62));
    body.setColorAt(0.5, QColor(0x30, 0x30, 0x33));
    body.setColorAt(1.0, QColor(0x16, 0x16, 0x18));
    p.fillRect(all, body);
    // A second layer over the body shades only the two ends. Between 12% and 88% of the width both
    // stops are fully transparent, so the change from white to black there is not seen.
    QLinearGradient sides(all.topLeft(), all.topRight());
    sides.setColorAt(0.0, QColor(255, 255, 255, 40));
    sides.setColorAt(0.12, QColor(255, 255, 255, 0));
    sides.setColorAt(0.88, QColor(0, 0, 0, 0));
    sides.setColorAt(1.0, QColor(0, 0, 0, 90));
    p.fillRect(all, sides);

    // Grip ribs across the cap, above and below the centre line.
    for (int k = 0; k < 3; ++k) {
        for (int side = -1; side <= 1; side += 2) {
            // The ribs lie 3.2, 5.6 and 8.0 pixels from the middle. For a height of 20 that is
            // 6.8, 4.4 and 2.0 above and 13.2, 15.6 and 18.0 below, which leaves the centre line
            // free.
            const qreal y = h / 2 + side * (3.2 + k * 2.4);
            p.setPen(QPen(QColor(0, 0, 0, 140), 0.8));
            p.drawLine(QPointF(2.5, y), QPointF(w - 2.5, y));
            p.setPen(QPen(QColor(255, 255, 255, 45), 0.6));
            p.drawLine(QPointF(2.5, y + 0.8), QPointF(w - 2.5, y + 0.8));
        }
    }

    // Centre line: white paint, or lit amber when the knob is selected.
    const QRectF line(2.0, h / 2 - 1.1, w - 4.0, 2.2);
    // The line must stay at half the height: the desk puts its scale marks level with the knob's
    // centre, so this line is what points at a mark.
    if (selected) {
        // The glow goes under the line, so it tints the ribs nearby while the line keeps its full
        // colour.
        glow(p, QPointF(w / 2, h / 2), w * 0.55, QColor(255, 150, 40), 0.45);
        QLinearGradient lit(line.topLeft(), line.bottomLeft());
        lit.setColorAt(0.0, QColor(0xff, 0xf0, 0xc0));
        lit.setColorAt(0.5, QColor(0xff, 0xb0, 0x30));
        lit.setColorAt(1.0, QColor(0xe0, 0x70, 0x10));
        p.fillRect(line, lit);
    } else {
        p.fillRect(line.translated(0, 0.6), QColor(0, 0, 0, 120));
        p.fillRect(line, QColor(0xe6, 0xe6, 0xe2));
    }
    // Drawn last, because the fills above cover the whole picture and would hide the edge.
    raisedEdge(p, all, 1.0, 1.3);
}

void paintButtonFace(QPainter &p, const QSizeF &size, bool active)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF all(QPointF(0, 0), size);
    QLinearGradient face(all.topLeft(), all.bottomLeft());
    if (active) {
        face.setColorAt(0.0, QColor(0xff, 0xf0, 0xc8));
        face.setColorAt(0.5, QColor(0xf6, 0xc8, 0x70));
        face.setColorAt(1.0, QColor(0xd8, 0x98, 0x3c));
    } else {
        face.setColorAt(0.0, QColor(0xf4, 0xf4, 0xf2));
        face.setColorAt(0.5, QColor(0xdc, 0xdc, 0xda));
        face.setColorAt(1.0, QColor(0xb6, 0xb8, 0xb8));
    }
    // This gradient gives the face all its colour, as the brushing that follows gets two
    // transparent colours and adds only streaks and a sheen. Its seed differs between the two
    // states, so their grain differs too.
    p.fillRect(all, face);
    // Fine brushing across the face.
    brushedMetal(p, all.adjusted(1, 1, -1, -1), QColor(0, 0, 0, 0), QColor(0, 0, 0, 0), 0.35,
                 active ? 29u : 23u);
    if (active) {
        // A lamp behind the face: warm glow in the middle.
        QRadialGradient lamp(all.center(), size.width() * 0.55);
        // The lamp's radius is 55% of the width, so the light is nearly gone at the left and right
        // ends: on a face 100 wide its alpha falls from 90 in the middle to about 8 there.
        lamp.setColorAt(0.0, QColor(255, 255, 230, 90));
        lamp.setColorAt(1.0, QColor(255, 255, 230, 0));
        p.fillRect(all, lamp);
    }
    raisedEdge(p, all.adjusted(0.8, 0.8, -0.8, -0.8), 1.2, 1.2);
    p.setPen(QPen(active ? QColor(0x6a, 0x44, 0x10) : QColor(0x50, 0x52, 0x54), 1.0));
    // Without this a brush set earlier on the painter would fill the rectangle and hide the face.
    p.setBrush(Qt::NoBrush);
    // The inset of half a pixel puts the one-pixel pen exactly on the outermost row and column
    // instead of half outside the picture.
    p.drawRect(all.adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace jdl::paint
