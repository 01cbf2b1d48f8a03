#include "gui/faderpanel.h"

#include <algorithm>
#include <functional>

#include "core/deskgeometry.h"
#include "gui/widgets.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace jdl {

namespace {

const QColor kPanelBackground(0x26, 0x28, 0x2c);
const QColor kLabelYellow(0xFF, 0xFF, 0x00);

size_t at(int i) { return static_cast<size_t>(i); }

// A fader knob: shows its picture, reports presses, and keeps pointer moves
// to itself so they never reach the panel.
class KnobWidget : public QWidget
{
public:
    KnobWidget(FaderPanel &panel, DeskFacet &console, int index, QWidget *parent)
        : QWidget(parent), m_panel(panel), m_deskFacet(console), m_index(index)
    {
        setMouseTracking(true);
        setAttribute(Qt::WA_NoMousePropagation);
        // Tab reaches it; the window's arrow keys then move it.
        setFocusPolicy(Qt::TabFocus);
    }

    DeskFacet &desk() const { return m_deskFacet; }
    int index() const { return m_index; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintKnob(p);
        if (hasFocus())
            paintFocusMark(p, *this);
    }

    // The keyboard's focus comes: the fader is chosen, as its key chooses it.
    void focusInEvent(QFocusEvent *event) override
    {
        if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
            m_deskFacet.pressKnob(m_index, DeskFacet::PointerButton::Left);
        QWidget::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        QWidget::focusOutEvent(event);
        update();
    }

    void paintKnob(QPainter &p)
    {
        const DeskFacet::KnobPicture picture = m_deskFacet.knobPicture(m_index);
        const QPixmap pixmap = m_panel.knobPixmap(picture);
        if (!pixmap.isNull()) {
            p.drawPixmap(rect(), pixmap);
            return;
        }
        // The panel's own knob: a grey cap with a cue line across it, the
        // line red on the selected knob.
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QLinearGradient body(r.topLeft(), r.bottomLeft());
        body.setColorAt(0.0, QColor(0xd8, 0xd8, 0xd8));
        body.setColorAt(0.5, QColor(0x90, 0x90, 0x94));
        body.setColorAt(1.0, QColor(0x50, 0x50, 0x54));
        p.setPen(QColor(0x20, 0x20, 0x20));
        p.setBrush(body);
        p.drawRoundedRect(r, 3, 3);
        QColor cue(0xf4, 0xf4, 0xf4);
        if (picture == DeskFacet::KnobPicture::On)
            cue = QColor(0xff, 0x30, 0x20);
        else if (picture == DeskFacet::KnobPicture::Off)
            cue = QColor(0x30, 0x30, 0x30);
        const qreal mid = r.center().y();
        p.setPen(QPen(cue, 2));
        p.drawLine(QPointF(r.left() + 3, mid), QPointF(r.right() - 3, mid));
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (const auto button = FaderPanel::faderButton(event->button())) {
            m_deskFacet.pressKnob(m_index, *button);
            m_panel.keepFocusOnChosenFader();
        }
        event->accept();
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        event->accept();   // knobs have no move handling
    }

private:
    FaderPanel &m_panel;
    DeskFacet &m_deskFacet;
    int m_index;
};

// A knob as a screen reader sees it: a slider whose value is the level.
class KnobAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit KnobAccessible(KnobWidget *knob) : QAccessibleWidget(knob, QAccessible::Slider), m_knob(knob) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return m_knob->desk().level(m_knob->index()); }
    void setCurrentValue(const QVariant &value) override
    {
        m_knob->desk().setFaderLevel(m_knob->index(), qBound(desk::kGaugeMin, value.toInt(), desk::kGaugeMax));
    }
    QVariant maximumValue() const override { return desk::kGaugeMax; }
    QVariant minimumValue() const override { return desk::kGaugeMin; }
    QVariant minimumStepSize() const override { return 1; }

private:
    KnobWidget *m_knob;
};

QAccessibleInterface *knobAccessible(const QString &, QObject *object)
{
    if (auto *knob = dynamic_cast<KnobWidget *>(object))
        return new KnobAccessible(knob);
    return nullptr;
}

// A lamp as the keyboard reaches it: a button laid over the lamp's
// indicator, a little larger, that shows only the focus mark; Space presses
// it (the lamp goes on or off), clicks go through to the lamp row.
class LampKey : public QAbstractButton
{
public:
    LampKey(DeskFacet &console, int index, const QRect &lamp, QWidget *parent)
        : QAbstractButton(parent), m_deskFacet(console), m_index(index)
    {
        setGeometry(lamp.adjusted(-3, -3, 3, 3));
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        connect(this, &QAbstractButton::clicked, this, [this] { m_deskFacet.toggleLamp(m_index); });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!hasFocus())
            return;
        QPainter p(this);
        paintFocusMark(p, *this);
    }

private:
    DeskFacet &m_deskFacet;
    int m_index;
};

// A lamp indicator's colour: red when lit, light grey when dark.
void paintLamp(QPainter &p, const QRect &r, bool lit)
{
    p.fillRect(r, QColor::fromRgb(lit ? FaderPanel::kLitRgb : FaderPanel::kDarkRgb));
}

// A level gauge, 0 at the bottom to 20 at the top: a sunken trough with a
// bar filling from the bottom. Plain fills only: a one-pixel frame, then the
// trough.
void paintGauge(QPainter &p, const QRect &r, int gaugeValue)
{
    p.fillRect(r, QColor(0x60, 0x60, 0x66));
    p.fillRect(r.adjusted(1, 1, -1, -1), QColor(0x10, 0x10, 0x12));

    const QRect inner = r.adjusted(2, 2, -2, -2);
    const int span = desk::kGaugeMax - desk::kGaugeMin;
    const int value = qBound(desk::kGaugeMin, gaugeValue, desk::kGaugeMax) - desk::kGaugeMin;
    const int filled = (inner.height() * value + span / 2) / span;
    if (filled > 0)
        p.fillRect(QRect(inner.left(), inner.bottom() - filled + 1, inner.width(), filled),
                   QColor(0x2e, 0xc8, 0x5a));
}

QLabel *makeCaption(const QString &text, const QRect &geometry, Qt::Alignment align,
                    QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(geometry);
    label->setAlignment(align);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, kLabelYellow);
    label->setPalette(pal);
    label->setAutoFillBackground(false);
    QFont font = label->font();
    font.setPixelSize(11);
    font.setBold(true);
    label->setFont(font);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

// A row of small indicators drawn by one widget: the lamps, or the gauges.
// Each change repaints that indicator's rectangle only, so a frame in which
// two lamps changed is one paint of two small fills; the gaps between the
// indicators show the desk, drawn by the panel.
class FaderPanel::IndicatorRow : public QWidget
{
public:
    using PaintOne = std::function<void(QPainter &, int index, const QRect &rect)>;

    IndicatorRow(FaderPanel &panel, const std::vector<QRect> &inPanel, PaintOne paintOne)
        : QWidget(&panel), m_panel(panel), m_paintOne(std::move(paintOne))
    {
        QRect bounds;
        for (const QRect &r : inPanel)
            bounds |= r;
        setGeometry(bounds);
        for (const QRect &r : inPanel)
            m_rects.push_back(r.translated(-bounds.topLeft()));
        // It fills itself whole: the panel behind it is not painted again.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    QRect rectInPanel(int index) const { return m_rects[at(index)].translated(pos()); }
    void refresh(int index) { update(m_rects[at(index)]); }
    int indexAt(const QPoint &p) const
    {
        for (size_t i = 0; i < m_rects.size(); ++i) {
            if (m_rects[i].contains(p))
                return static_cast<int>(i);
        }
        return -1;
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        QRegion gaps = event->region();
        for (const QRect &r : m_rects)
            gaps -= r;
        if (!gaps.isEmpty()) {
            p.save();
            p.translate(-pos());
            m_panel.paintDesk(p, gaps.translated(pos()));
            p.restore();
        }
        const QRegion &dirty = event->region();
        for (size_t i = 0; i < m_rects.size(); ++i) {
            if (dirty.intersects(m_rects[i]))
                m_paintOne(p, static_cast<int>(i), m_rects[i]);
        }
    }

    // A left click on a lamp toggles it; a click between them is the panel's.
    void mousePressEvent(QMouseEvent *event) override
    {
        const int index = indexAt(event->position().toPoint());
        if (index < 0) {
            event->ignore();
            return;
        }
        if (event->button() == Qt::LeftButton)
            m_panel.m_deskFacet.toggleLamp(index);
        event->accept();
    }

private:
    FaderPanel &m_panel;
    PaintOne m_paintOne;
    std::vector<QRect> m_rects;
};

FaderPanel::FaderPanel(DeskFacet &console, const QString &generalCaption, QWidget *parent)
    : QWidget(parent)
    , m_deskFacet(console)
{
    setFixedSize(desk::toPixels(0, 0, desk::kPanelWidth, desk::kPanelHeight).size());
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);

    // Creation order is stacking order: gauges at the back, knobs in front.
    std::vector<QRect> gauges;
    for (int j = 0; j < DeskFacet::kFaderCount; ++j)
        gauges.push_back(desk::toPixels(desk::kGaugeLefts[at(j)], desk::kGaugeTop, desk::kGaugeWidth,
                                        desk::kGaugeHeight));
    m_gaugeRow = new IndicatorRow(*this, gauges, [this](QPainter &p, int j, const QRect &r) {
        paintGauge(p, r, m_deskFacet.gaugeValue(j));
    });
    m_gaugeRow->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_gaugeRow->setObjectName(QStringLiteral("gauges"));
    for (int j = 0; j < DeskFacet::kFaderCount; ++j)
        m_levels[at(j)] = makeCaption(QString::number(m_deskFacet.level(j)),
                                      desk::toPixels(desk::kLevelLefts[at(j)], desk::kLevelTop,
                                                     desk::kLevelWidth, desk::kLevelHeight),
                                      Qt::AlignLeft | Qt::AlignVCenter, this);
    std::vector<QRect> lamps;
    for (int i = 0; i < DeskFacet::kIndicatorCount; ++i)
        lamps.push_back(desk::toPixels(desk::kLampLefts[at(i)], desk::kLampTop, desk::kLampWidth,
                                       desk::kLampHeight));
    m_lampRow = new IndicatorRow(*this, lamps, [this](QPainter &p, int i, const QRect &r) {
        paintLamp(p, r, m_deskFacet.isLampLit(i));
    });
    m_lampRow->setObjectName(QStringLiteral("lamps"));
    m_general = makeCaption(generalCaption,
                            desk::toPixels(desk::kGeneralCaption),
                            Qt::AlignLeft | Qt::AlignVCenter, this);
    m_general->setObjectName(QStringLiteral("generalCaption"));
    static const bool accessibleKnobs = [] {
        QAccessible::installFactory(knobAccessible);
        return true;
    }();
    Q_UNUSED(accessibleKnobs);
    for (int k = 0; k < DeskFacet::kFaderCount; ++k) {
        m_knobs[at(k)] = new KnobWidget(*this, m_deskFacet, k, this);
        m_knobs[at(k)]->setObjectName(QStringLiteral("knob%1").arg(k + 1));
        placeKnob(k);
    }
    for (int i = 0; i < desk::kChannelCount; ++i) {
        m_lampKeys[at(i)] = new LampKey(m_deskFacet, i, m_lampRow->rectInPanel(i), this);
        m_lampKeys[at(i)]->setObjectName(QStringLiteral("lampKey%1").arg(i + 1));
    }

    connect(&m_deskFacet, &DeskFacet::knobMoved, this, &FaderPanel::placeKnob);
    connect(&m_deskFacet, &DeskFacet::knobPictureChanged, this,
            [this](int k) { m_knobs[at(k)]->update(); });
    m_frame.setSingleShot(true);
    m_frame.setTimerType(Qt::PreciseTimer);
    connect(&m_frame, &QTimer::timeout, this, &FaderPanel::showFrame);
    connect(&m_deskFacet, &DeskFacet::levelChanged, this, [this](int j, int) {
        m_dirtyLevels |= 1u << j;
        scheduleFrame();
    });
    connect(&m_deskFacet, &DeskFacet::gaugeChanged, this, [this](int j, int) {
        m_dirtyGauges |= 1u << j;
        scheduleFrame();
    });
    connect(&m_deskFacet, &DeskFacet::pointerChanged, this, &FaderPanel::applyPointer);
    // The lamps come at the screen's pace already (the engine publishes at
    // most once a frame): repainted with the delivery, not a timer later.
    connect(&m_deskFacet, &DeskFacet::lampChanged, this, [this](int i, bool) {
        if (i >= 0 && i < DeskFacet::kIndicatorCount)
            m_lampRow->refresh(i);
    });

    applyPointer(m_deskFacet.upArrowPointer());
}

void FaderPanel::scheduleFrame()
{
    if (m_frame.isActive())
        return;   // the next frame shows this change too
    const qint64 since = m_lastFrame.isValid() ? m_lastFrame.elapsed() : kFrameMs;
    m_frame.start(int(std::max<qint64>(0, kFrameMs - since)));
}

void FaderPanel::showFrame()
{
    m_lastFrame.start();
    for (int j = 0; j < DeskFacet::kFaderCount; ++j) {
        const unsigned bit = 1u << j;
        if (m_dirtyLevels & bit)
            m_levels[at(j)]->setText(QString::number(m_deskFacet.level(j)));
        if (m_dirtyGauges & bit)
            m_gaugeRow->refresh(j);
    }
    m_dirtyLevels = m_dirtyGauges = 0;
}

QRect FaderPanel::lampRect(int i) const
{
    return m_lampRow->rectInPanel(i);
}

QRect FaderPanel::gaugeRect(int j) const
{
    return m_gaugeRow->rectInPanel(j);
}

void FaderPanel::setCaptions(const QStringList &faders, const QStringList &lamps)
{
    for (int k = 0; k < DeskFacet::kFaderCount && k < faders.size(); ++k) {
        m_knobs[at(k)]->setAccessibleName(faders.at(k));
        m_knobs[at(k)]->setAccessibleDescription(
            QStringLiteral("Niveau de 0 (en haut) à 20 (en bas) : flèches haut et bas, pages précédente et suivante"));
    }
    for (int i = 0; i < desk::kChannelCount && i < lamps.size(); ++i) {
        m_lampKeys[at(i)]->setAccessibleName(lamps.at(i));
        m_lampKeys[at(i)]->setAccessibleDescription(QStringLiteral("Allumer ou éteindre (Espace)"));
    }
}

QWidget *FaderPanel::lampRow() const
{
    return m_lampRow;
}

QWidget *FaderPanel::gaugeRow() const
{
    return m_gaugeRow;
}

void FaderPanel::setDesk(const QPixmap &desk)
{
    m_desk = desk;
    update();
}

void FaderPanel::setKnobPixmaps(const QPixmap &stored, const QPixmap &off, const QPixmap &on)
{
    m_knobPixmaps = {stored, off, on};
    for (QWidget *k : m_knobs)
        k->update();
}

QPixmap FaderPanel::knobPixmap(DeskFacet::KnobPicture picture) const
{
    return m_knobPixmaps[at(static_cast<int>(picture))];
}

std::optional<DeskFacet::PointerButton> FaderPanel::faderButton(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return DeskFacet::PointerButton::Left;
    case Qt::RightButton: return DeskFacet::PointerButton::Right;
    case Qt::MiddleButton: return DeskFacet::PointerButton::Middle;
    default: return std::nullopt;
    }
}

void FaderPanel::placeKnob(int k)
{
    m_knobs[at(k)]->setGeometry(desk::toPixels(m_deskFacet.knobRect(k)));
}

void FaderPanel::applyPointer(bool upArrow)
{
    setCursor(upArrow ? Qt::UpArrowCursor : Qt::ArrowCursor);
}

void FaderPanel::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    paintDesk(p, event->region());
}

void FaderPanel::paintDesk(QPainter &p, const QRegion &region) const
{
    // Only the parts that need it: a drag exposes small strips around the
    // knobs, and copying just those keeps every pointer move from blending
    // the whole desk picture (a large blend is split across worker threads
    // the GUI thread then waits for, which delays the lamp timers).
    const QRect desk = m_desk.isNull()
        ? QRect()
        : QRect(QPoint(0, 0), m_desk.deviceIndependentSize().toSize());
    const qreal dpr = m_desk.devicePixelRatio();
    for (const QRect &r : region) {
        const QRect part = r & desk;
        if (part != r)
            p.fillRect(r, kPanelBackground);
        if (!part.isEmpty())
            p.drawPixmap(QRectF(part), m_desk,
                         QRectF(QPointF(part.topLeft()) * dpr, QSizeF(part.size()) * dpr));
    }
}

void FaderPanel::mousePressEvent(QMouseEvent *event)
{
    if (const auto button = faderButton(event->button())) {
        m_deskFacet.pressPanel(*button);
        keepFocusOnChosenFader();
    }
    event->accept();
}

void FaderPanel::keepFocusOnChosenFader()
{
    const int chosen = m_deskFacet.selectedKnob();
    if (chosen < 0 || chosen >= DeskFacet::kFaderCount)
        return;
    for (QWidget *k : m_knobs) {
        if (k->hasFocus() && k != m_knobs[at(chosen)]) {
            m_knobs[at(chosen)]->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void FaderPanel::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    m_deskFacet.dragPointer(desk::toUnits(pos.x()), desk::toUnits(pos.y()));
    event->accept();
}

} // namespace jdl
