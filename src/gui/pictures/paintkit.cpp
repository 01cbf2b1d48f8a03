/*
 * Draws the materials and small hardware that the picture painters put together: metal, edges,
 * recesses, screws, text, glows, lenses and rings. Most of it is translucent layers laid over each
 * other, so the order of the calls decides what is seen. The drawing functions save the painter
 * and restore it before they return, so a pen, clip or hint set inside does not reach the caller.
 * Nothing is kept between calls except the two constant looks.
 */
#include "gui/pictures/paintkit.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QtMath>

namespace jdl::paint {

// Any number other than 0 gives the cool look. The reference stays valid until the program ends,
// so callers may hold on to it.
const Look &deskLook(int look)
{
    // The values follow the field order of Look. Swapping two colour fields there would still
    // compile and mix up the colours here.
    static const Look warm{
        QColor(0x4c, 0x4a, 0x47), QColor(0x63, 0x5f, 0x59), QColor(0x34, 0x32, 0x30), 0.55,
        QColor(0x2e, 0x2b, 0x29), QColor(0x1c, 0x1a, 0x19), QColor(0x16, 0x15, 0x14),
        QColor(0xe4, 0xdf, 0xd4), QColor(0xa8, 0xa2, 0x96),
        QColor(0xf0, 0xa3, 0x3c), QColor(0x7a, 0x52, 0x24)};
    static const Look cool{
        QColor(0x23, 0x2a, 0x38), QColor(0x33, 0x3d, 0x50), QColor(0x15, 0x19, 0x23), 0.35,
        QColor(0x15, 0x1a, 0x25), QColor(0x0b, 0x0e, 0x15), QColor(0x07, 0x09, 0x0e),
        QColor(0xcf, 0xdd, 0xec), QColor(0x8a, 0x9c, 0xb4),
        QColor(0x4c, 0xc8, 0xf0), QColor(0x22, 0x5a, 0x70)};
    return look == 0 ? warm : cool;
}

QFont dejaVu(int pixelSize, bool bold, bool italic, bool condensed)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStyleHint(QFont::SansSerif);
    // A pixel size, unlike a point size, does not depend on the screen's resolution, so text keeps
    // its proportion to the drawing around it.
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setItalic(italic);
    if (condensed)
        f.setStretch(QFont::Condensed);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

void brushedMetal(QPainter &p, const QRectF &rect, const QColor &light, const QColor &dark,
                  qreal grain, quint32 seed)
{
    p.save();
    // Streaks start left of rect and can run past its right side; the clip cuts them off.
    // Intersecting keeps any clip the caller has set.
    p.setClipRect(rect, Qt::IntersectClip);
    QLinearGradient g(rect.topLeft(), rect.bottomRight());
    g.setColorAt(0.0, light);
    // The middle colour is the mean of both ends, alpha included. Two fully transparent colours
    // therefore leave the ground as it is and add only grain and sheen, which paintButtonFace
    // relies on.
    g.setColorAt(0.55, QColor::fromRgbF((light.redF() + dark.redF()) / 2,
                                        (light.greenF() + dark.greenF()) / 2,
                                        (light.blueF() + dark.blueF()) / 2,
                                        (light.alphaF() + dark.alphaF()) / 2));
    g.setColorAt(1.0, dark);
    p.fillRect(rect, g);

    // Grain: short horizontal streaks, a little lighter or darker than the
    // surface, at half-pixel rows so the 2x pictures get their own fine lines.
    QRandomGenerator rng(seed);
    p.setRenderHint(QPainter::Antialiasing, false);
    const qreal w = rect.width();
    for (qreal y = rect.top(); y < rect.bottom(); y += 0.5) {
        // A start up to 40 pixels outside keeps the first streaks from lining up along the left
        // side.
        qreal x = rect.left() - rng.bounded(40.0);
        while (x < rect.right()) {
            // Lengths run from 8 to 8 plus 35% of the width, so 8 to 43 for a width of 100; the
            // minimum also makes the loop advance. Each draw from rng shifts the later ones, so an
            // added or moved call changes the whole texture for a given seed.
            const qreal len = 8.0 + rng.bounded(w * 0.35);
            const bool lighter = rng.bounded(2) == 0;
            // The bracket gives 6 to 27. With a grain of 0.55 that makes an alpha of 3 to 14 for
            // light streaks and, with the 4 added below, 7 to 18 for dark ones.
            const int alpha = int(grain * (6 + rng.bounded(22)));
            QPen pen(lighter ? QColor(255, 255, 255, alpha) : QColor(0, 0, 0, alpha + 4));
            // A cosmetic pen stays one device pixel wide at any painter scale, so streaks get
            // finer, not thicker, in larger pictures.
            pen.setCosmetic(true);
            pen.setWidth(0);
            p.setPen(pen);
            p.drawLine(QPointF(x, y), QPointF(x + len, y));
            x += len + rng.bounded(14.0);
        }
    }
    // A broad soft sheen across the upper left, as from a lamp over the desk.
    QRadialGradient sheen(rect.left() + rect.width() * 0.22, rect.top() - rect.height() * 0.2,
                          qMax(rect.width(), rect.height()) * 0.75);
    sheen.setColorAt(0.0, QColor(255, 255, 255, 34));
    sheen.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.fillRect(rect, sheen);
    p.restore();
}

namespace {

// Draws the frame as two L-shaped halves that meet on diagonals at the bottom-left and top-right
// corners. For a rect from 0 to 10 and w 2, one such diagonal runs from (0, 10) to (2, 8). w must
// not exceed half the shorter side, or the inner corners cross.
void edge(QPainter &p, const QRectF &r, qreal w, const QColor &topLeft, const QColor &bottomRight)
{
    p.save();
    p.setPen(Qt::NoPen);
    QPolygonF tl;
    tl << r.bottomLeft() << r.topLeft() << r.topRight()
       << QPointF(r.right() - w, r.top() + w) << QPointF(r.left() + w, r.top() + w)
       << QPointF(r.left() + w, r.bottom() - w);
    QPolygonF br;
    br << r.bottomLeft() << r.bottomRight() << r.topRight()
       << QPointF(r.right() - w, r.top() + w) << QPointF(r.right() - w, r.bottom() - w)
       << QPointF(r.left() + w, r.bottom() - w);
    p.setBrush(topLeft);
    p.drawPolygon(tl);
    p.setBrush(bottomRight);
    p.drawPolygon(br);
    p.restore();
}

} // namespace

void raisedEdge(QPainter &p, const QRectF &rect, qreal width, qreal strength)
{
    // Strength scales only the alphas: 1.3 gives 91 and 156. Above about 2.1 the dark one would
    // leave the range up to 255.
    edge(p, rect, width, QColor(255, 255, 255, int(70 * strength)),
         QColor(0, 0, 0, int(120 * strength)));
}

void sunkenEdge(QPainter &p, const QRectF &rect, qreal width, qreal strength)
{
    edge(p, rect, width, QColor(0, 0, 0, int(130 * strength)),
         QColor(255, 255, 255, int(55 * strength)));
}

void well(QPainter &p, const QRectF &rect, const QColor &fill, qreal radius)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // Rim catching the light on the lower right, shadow on the upper left.
    QPainterPath outer;
    outer.addRoundedRect(rect, radius, radius);
    QLinearGradient rim(rect.topLeft(), rect.bottomRight());
    rim.setColorAt(0.0, QColor(0, 0, 0, 150));
    rim.setColorAt(0.5, QColor(0, 0, 0, 60));
    rim.setColorAt(1.0, QColor(255, 255, 255, 70));
    p.fillPath(outer, rim);
    const QRectF inner = rect.adjusted(0.8, 0.8, -0.8, -0.8);
    QPainterPath in;
    // The corner radius shrinks by the same 0.8 as the rect, which keeps the rim even around the
    // corners; qMax stops small radii from going negative.
    in.addRoundedRect(inner, qMax<qreal>(0, radius - 0.8), qMax<qreal>(0, radius - 0.8));
    p.fillPath(in, fill);
    // Inner shadow along the top and left.
    QLinearGradient top(inner.topLeft(), inner.topLeft() + QPointF(0, qMin<qreal>(3, inner.height() / 2)));
    // The shadow is 3 pixels deep, or half the inner height if that is less: a well 4 high has 2.4
    // inside and a shadow of 1.2. Past its last, transparent stop the gradient leaves the fill
    // unchanged.
    top.setColorAt(0, QColor(0, 0, 0, 110));
    top.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillPath(in, top);
    QLinearGradient left(inner.topLeft(), inner.topLeft() + QPointF(qMin<qreal>(2, inner.width() / 2), 0));
    left.setColorAt(0, QColor(0, 0, 0, 80));
    left.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillPath(in, left);
    p.restore();
}

void screw(QPainter &p, const QPointF &c, qreal radius, qreal slotAngle)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    // Countersink shadow.
    p.setBrush(QColor(0, 0, 0, 110));
    p.drawEllipse(c + QPointF(0.35, 0.35), radius + 0.6, radius + 0.6);
    QRadialGradient head(c - QPointF(radius * 0.45, radius * 0.45), radius * 1.6);
    head.setColorAt(0.0, QColor(0xf2, 0xf2, 0xf0));
    head.setColorAt(0.45, QColor(0xa6, 0xa6, 0xa6));
    head.setColorAt(1.0, QColor(0x4a, 0x4a, 0x4c));
    p.setBrush(head);
    p.drawEllipse(c, radius, radius);
    // As y grows downwards, larger angles turn the slot clockwise on screen.
    const qreal a = qDegreesToRadians(slotAngle);
    const QPointF d(std::cos(a) * radius * 0.8, std::sin(a) * radius * 0.8);
    QPen slot(QColor(0x25, 0x25, 0x27), qMax<qreal>(0.5, radius * 0.28), Qt::SolidLine, Qt::FlatCap);
    p.setPen(slot);
    p.drawLine(c - d, c + d);
    QPen glint(QColor(255, 255, 255, 90), qMax<qreal>(0.3, radius * 0.12), Qt::SolidLine, Qt::FlatCap);
    p.setPen(glint);
    // This offset is at right angles to the slot, so the glint runs along one side of it at every
    // angle.
    const QPointF n(-std::sin(a) * radius * 0.16, std::cos(a) * radius * 0.16);
    p.drawLine(c - d + n, c + d + n);
    p.restore();
}

void printedText(QPainter &p, const QRectF &rect, int flags, const QString &text,
                 const QFont &font, const QColor &colour, qreal shadowAlpha)
{
    p.save();
    p.setFont(font);
    p.setPen(QColor(0, 0, 0, int(255 * shadowAlpha)));
    // The shadow goes first so that the text covers all but its lower right fringe.
    p.drawText(rect.translated(0.5, 0.6), flags, text);
    p.setPen(colour);
    p.drawText(rect, flags, text);
    p.restore();
}

void engravedText(QPainter &p, const QRectF &rect, int flags, const QString &text,
                  const QFont &font, const QColor &surface)
{
    p.save();
    p.setFont(font);
    p.setPen(QColor(255, 255, 255, 80));
    p.drawText(rect.translated(0.7, 0.8), flags, text);
    p.setPen(surface.darker(230));
    p.drawText(rect, flags, text);
    p.restore();
}

void glow(QPainter &p, const QPointF &c, qreal radius, const QColor &colour, qreal alpha)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QRadialGradient g(c, radius);
    QColor inner = colour;
    inner.setAlphaF(alpha);
    QColor mid = colour;
    mid.setAlphaF(alpha * 0.35);
    // Fading to the same colour at zero alpha, not to black, keeps the rim of the glow from
    // turning grey.
    QColor outer = colour;
    outer.setAlphaF(0);
    g.setColorAt(0.0, inner);
    g.setColorAt(0.45, mid);
    g.setColorAt(1.0, outer);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(c, radius, radius);
    p.restore();
}

void lens(QPainter &p, const QPointF &c, qreal radius, const QColor &centre, const QColor &edgeColour,
          qreal shine)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    // The body's gradient is centred a little to the lower right, so the edge colour reaches
    // further in on the upper left, where the highlight then sits.
    QRadialGradient body(c + QPointF(radius * 0.1, radius * 0.15), radius * 1.05);
    body.setColorAt(0.0, centre);
    body.setColorAt(0.7, QColor::fromRgbF((centre.redF() + edgeColour.redF()) / 2,
                                          (centre.greenF() + edgeColour.greenF()) / 2,
                                          (centre.blueF() + edgeColour.blueF()) / 2));
    body.setColorAt(1.0, edgeColour);
    p.setBrush(body);
    p.drawEllipse(c, radius, radius);
    // Specular highlight on the upper left of the dome.
    const QRectF spot(c.x() - radius * 0.68, c.y() - radius * 0.78, radius * 0.85, radius * 0.6);
    QRadialGradient hi(spot.center(), spot.width() * 0.6);
    hi.setColorAt(0.0, QColor(255, 255, 255, int(230 * shine)));
    hi.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setBrush(hi);
    p.drawEllipse(spot);
    // Light returning through the lower right of the dome.
    QRadialGradient back(c + QPointF(radius * 0.45, radius * 0.5), radius * 0.55);
    back.setColorAt(0.0, QColor(255, 255, 255, int(60 * shine)));
    back.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setBrush(back);
    p.drawEllipse(c, radius, radius);
    p.restore();
}

void chromeRing(QPainter &p, const QPointF &c, qreal outer, qreal inner)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    QPainterPath ring;
    ring.addEllipse(c, outer, outer);
    QPainterPath hole;
    hole.addEllipse(c, inner, inner);
    // Cutting out the hole leaves whatever was painted inside the ring visible. inner must be
    // smaller than outer.
    ring = ring.subtracted(hole);
    QLinearGradient g(c - QPointF(outer, outer), c + QPointF(outer, outer));
    g.setColorAt(0.0, QColor(0xf4, 0xf4, 0xf2));
    g.setColorAt(0.35, QColor(0xb4, 0xb6, 0xb8));
    g.setColorAt(0.6, QColor(0x6a, 0x6c, 0x70));
    g.setColorAt(0.85, QColor(0x9a, 0x9c, 0x9e));
    g.setColorAt(1.0, QColor(0x44, 0x45, 0x48));
    p.fillPath(ring, g);
    // Dark lip where the ring meets what it holds.
    p.setBrush(Qt::NoBrush);
    // Both lines lie wholly on the metal: this one covers inner to inner + 0.6, the next outer -
    // 0.5 to outer, so the ring never grows past its given radius.
    p.setPen(QPen(QColor(0, 0, 0, 150), 0.6));
    p.drawEllipse(c, inner + 0.3, inner + 0.3);
    p.setPen(QPen(QColor(0, 0, 0, 120), 0.5));
    p.drawEllipse(c, outer - 0.25, outer - 0.25);
    p.restore();
}

} // namespace jdl::paint
