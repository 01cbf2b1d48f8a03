#pragma once

#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <array>
#include <optional>
#include <vector>

#include "backend/deskfacet.h"

class QAbstractButton;
class QLabel;
class QPainter;

namespace jdl {

// The fader panel: the desk picture with the nine knobs, their level labels
// and gauges, and the row of lamp indicators. A thin view over the console's
// façade: all behaviour lives behind it. The layout comes from the desk
// geometry (core/deskgeometry.h), turned into logical pixels: the panel is
// 691 x 343 pixels.
//
// The panel tracks the pointer without a button held: after a click on a
// knob the knob follows every move over the panel. Moves over a knob stop
// at the knob. Further controls (switch, levers, strip, banner) may be laid
// on the panel as its children; they come above everything drawn here.
class FaderPanel : public QWidget
{
    Q_OBJECT
public:
    // The colours of a lamp indicator: red when lit, light grey when dark.
    static constexpr unsigned kLitRgb = 0xFF0000;
    static constexpr unsigned kDarkRgb = 0xE0E0E0;
    // Lamps, level captions and gauges are shown at most once a frame, 30
    // frames a second (the lamp engine's frames): the changes in between
    // are gathered and shown together. The knobs follow the pointer itself.
    static constexpr int kFrameMs = 33;

    // generalCaption: the general fader's name under it.
    FaderPanel(DeskFacet &console, const QString &generalCaption, QWidget *parent = nullptr);

    // The widget further controls are laid on.
    QWidget *surface() { return this; }

    // The desk picture, drawn at the top-left corner; a plain dark panel until set.
    void setDesk(const QPixmap &desk);
    // Knob pictures; a null pixmap keeps the panel's own drawing of that state.
    void setKnobPixmaps(const QPixmap &stored, const QPixmap &off, const QPixmap &on);

    // The knobs and the lamps of the channels take the keyboard's focus
    // with Tab, each with a mark of it in the palette's highlight colour;
    // a knob so reached is the chosen fader, a lamp so reached goes on or
    // off with Space. Their names for a screen reader: the registry's
    // captions, in the faders' and the lamps' order.
    void setCaptions(const QStringList &faders, const QStringList &lamps);
    QWidget *knob(int k) const { return m_knobs[static_cast<size_t>(k)]; }
    QAbstractButton *lampKey(int i) const { return m_lampKeys[static_cast<size_t>(i)]; }
    // A click chose another fader while a knob has the focus: the focus
    // goes to the chosen one, so that the knob framed is the one the
    // arrows move.
    void keepFocusOnChosenFader();
    QLabel *levelLabel(int j) const { return m_levels[static_cast<size_t>(j)]; }
    // The lamp indicators are drawn by one widget, the gauges by another:
    // each repaints only the indicators that changed. Where indicator i or
    // gauge j lies, in the panel's coordinates.
    QRect lampRect(int i) const;
    QRect gaugeRect(int j) const;
    QWidget *lampRow() const;
    QWidget *gaugeRow() const;

    // Paints the desk picture (or the plain panel where it has none) over
    // region, in the panel's coordinates: the panel's own background, and
    // the gaps of the indicator rows.
    void paintDesk(QPainter &p, const QRegion &region) const;

    // The picture a knob shows for a state, null when drawn by the panel.
    QPixmap knobPixmap(DeskFacet::KnobPicture picture) const;

    // The console's button for a mouse button; nothing for buttons the
    // faders do not use.
    static std::optional<DeskFacet::PointerButton> faderButton(Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void placeKnob(int k);
    void applyPointer(bool upArrow);
    void scheduleFrame();
    void showFrame();

    DeskFacet &m_deskFacet;
    QPixmap m_desk;
    std::array<QPixmap, 3> m_knobPixmaps;
    std::array<QWidget *, DeskFacet::kFaderCount> m_knobs{};
    std::array<QLabel *, DeskFacet::kFaderCount> m_levels{};
    std::array<QAbstractButton *, desk::kChannelCount> m_lampKeys{};
    class IndicatorRow;
    IndicatorRow *m_lampRow = nullptr;
    IndicatorRow *m_gaugeRow = nullptr;
    QLabel *m_general = nullptr;
    // What changed since the last frame: bit j for fader j.
    unsigned m_dirtyLevels = 0;
    unsigned m_dirtyGauges = 0;
    QTimer m_frame;
    QElapsedTimer m_lastFrame;
};

} // namespace jdl
