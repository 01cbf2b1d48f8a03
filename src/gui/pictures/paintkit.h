#pragma once

// Painting toolkit shared by the picture painters. All painters draw in
// logical pixels on a painter already scaled to the target resolution; light
// always comes from the top-left.

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QSizeF>

namespace jdl::paint {

// The colours of one desk look.
struct Look {
    QColor metal;      // panel surface mid-tone
    QColor metalLight; // top-left of the panel gradient
    QColor metalDark;  // bottom-right of the panel gradient
    qreal grain;       // strength of the brushing (0..1)
    QColor bar;        // bottom bar plate
    QColor barDark;
    QColor well;       // recesses (slots, gauge wells, display windows)
    QColor ink;        // printed markings
    QColor inkDim;     // minor scale marks
    QColor accent;     // warm or cool accent
    QColor accentDim;  // the accent unlit
};

// 0: brushed dark aluminium with warm accents; 1: blue-black with cool accents.
const Look &deskLook(int look);

// A font of the system's DejaVu Sans family at a logical pixel size.
QFont dejaVu(int pixelSize, bool bold = false, bool italic = false, bool condensed = false);

// Fills rect with the look's brushed metal: a top-left to bottom-right
// gradient crossed by fine horizontal grain. Deterministic for a given seed.
void brushedMetal(QPainter &p, const QRectF &rect, const QColor &light, const QColor &dark,
                  qreal grain, quint32 seed);

// A raised edge (light top-left, dark bottom-right) of the given width
// drawn inside rect.
void raisedEdge(QPainter &p, const QRectF &rect, qreal width, qreal strength = 1.0);

// A sunken edge (dark top-left, light bottom-right) drawn inside rect.
void sunkenEdge(QPainter &p, const QRectF &rect, qreal width, qreal strength = 1.0);

// A recessed well: the fill colour with a soft inner shadow from the top-left.
void well(QPainter &p, const QRectF &rect, const QColor &fill, qreal radius = 1.0);

// A slotted screw head centred at c.
void screw(QPainter &p, const QPointF &c, qreal radius, qreal slotAngle);

// Text with a faint shadow below-right so it reads on metal.
void printedText(QPainter &p, const QRectF &rect, int flags, const QString &text,
                 const QFont &font, const QColor &colour, qreal shadowAlpha = 0.55);

// Text cut into the surface: a dark face with a highlight below-right.
void engravedText(QPainter &p, const QRectF &rect, int flags, const QString &text,
                  const QFont &font, const QColor &surface);

// Soft glow of a colour around a centre, fading to transparent at radius.
void glow(QPainter &p, const QPointF &c, qreal radius, const QColor &colour, qreal alpha);

// Domed round lens centred at c, lit from the top-left.
void lens(QPainter &p, const QPointF &c, qreal radius, const QColor &centre, const QColor &edge,
          qreal shine);

// Chrome ring (bezel) between two radii.
void chromeRing(QPainter &p, const QPointF &c, qreal outer, qreal inner);

// Painters of each kind of picture, in logical pixels over `size`.
enum class SwitchState { Off, On, Neutral };
enum class LightColour { Red, Green, Grey };

void paintDesk(QPainter &p, const QSizeF &size, int look);
void paintPlate(QPainter &p, const QSizeF &size, int look);
void paintLever(QPainter &p, const QSizeF &size, bool up);
void paintIndicator(QPainter &p, const QSizeF &size, LightColour colour);
void paintSwitch(QPainter &p, const QSizeF &size, int look, SwitchState state);
void paintKnob(QPainter &p, const QSizeF &size, bool selected);
void paintButtonFace(QPainter &p, const QSizeF &size, bool active);

} // namespace jdl::paint
