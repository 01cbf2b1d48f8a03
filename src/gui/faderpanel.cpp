#include "gui/faderpanel.h"

#include <algorithm>

#include "core/deskgeometry.h"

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
    KnobWidget(const FaderPanel &panel, DeskFacet &console, int index, QWidget *parent)
        : QWidget(parent), m_panel(panel), m_deskFacet(console), m_index(index)
    {
        setMouseTracking(true);
        setAttribute(Qt::WA_NoMousePropagation);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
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
        if (const auto button = FaderPanel::faderButton(event->button()))
            m_deskFacet.pressKnob(m_index, *button);
        event->accept();
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        event->accept();   // knobs have no move handling
    }

private:
    const FaderPanel &m_panel;
    DeskFacet &m_deskFacet;
    int m_index;
};

// A lamp indicator: red when lit, light grey when dark; a click toggles it.
class LampWidget : public QWidget
{
public:
    LampWidget(DeskFacet &console, int index, QWidget *parent)
        : QWidget(parent), m_deskFacet(console), m_index(index)
    {
        // It fills itself whole: the desk behind it is not painted again.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgb(m_deskFacet.isLampLit(m_index) ? FaderPanel::kLitRgb
                                                                  : FaderPanel::kDarkRgb));
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_deskFacet.toggleLamp(m_index);
        event->accept();
    }

private:
    DeskFacet &m_deskFacet;
    int m_index;
};

// A level gauge, 0 at the bottom to 20 at the top: a sunken trough with a
// bar filling from the bottom.
class GaugeWidget : public QWidget
{
public:
    GaugeWidget(const DeskFacet &console, int index, QWidget *parent)
        : QWidget(parent), m_deskFacet(console), m_index(index)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Plain fills only: a one-pixel frame, then the trough.
        QPainter p(this);
        const QRect r = rect();
        p.fillRect(r, QColor(0x60, 0x60, 0x66));
        p.fillRect(r.adjusted(1, 1, -1, -1), QColor(0x10, 0x10, 0x12));

        const QRect inner = r.adjusted(2, 2, -2, -2);
        const int span = desk::kGaugeMax - desk::kGaugeMin;
        const int value = qBound(desk::kGaugeMin, m_deskFacet.gaugeValue(m_index),
                                 desk::kGaugeMax) - desk::kGaugeMin;
        const int filled = (inner.height() * value + span / 2) / span;
        if (filled > 0)
            p.fillRect(QRect(inner.left(), inner.bottom() - filled + 1, inner.width(), filled),
                       QColor(0x2e, 0xc8, 0x5a));
    }

private:
    const DeskFacet &m_deskFacet;
    int m_index;
};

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

FaderPanel::FaderPanel(DeskFacet &console, const QString &generalCaption, QWidget *parent)
    : QWidget(parent)
    , m_deskFacet(console)
{
    setFixedSize(desk::toPixels(0, 0, desk::kPanelWidth, desk::kPanelHeight).size());
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);

    // Creation order is stacking order: gauges at the back, knobs in front.
    for (int j = 0; j < DeskFacet::kFaderCount; ++j) {
        auto *gauge = new GaugeWidget(m_deskFacet, j, this);
        gauge->setGeometry(desk::toPixels(desk::kGaugeLefts[at(j)], desk::kGaugeTop,
                                          desk::kGaugeWidth, desk::kGaugeHeight));
        m_gauges[at(j)] = gauge;
    }
    for (int j = 0; j < DeskFacet::kFaderCount; ++j)
        m_levels[at(j)] = makeCaption(QString::number(m_deskFacet.level(j)),
                                      desk::toPixels(desk::kLevelLefts[at(j)], desk::kLevelTop,
                                                     desk::kLevelWidth, desk::kLevelHeight),
                                      Qt::AlignLeft | Qt::AlignVCenter, this);
    for (int i = 0; i < DeskFacet::kIndicatorCount; ++i) {
        auto *lamp = new LampWidget(m_deskFacet, i, this);
        lamp->setGeometry(desk::toPixels(desk::kLampLefts[at(i)], desk::kLampTop,
                                         desk::kLampWidth, desk::kLampHeight));
        m_lamps[at(i)] = lamp;
    }
    m_general = makeCaption(generalCaption,
                            desk::toPixels(desk::kGeneralCaption),
                            Qt::AlignLeft | Qt::AlignVCenter, this);
    m_general->setObjectName(QStringLiteral("generalCaption"));
    for (int k = 0; k < DeskFacet::kFaderCount; ++k) {
        m_knobs[at(k)] = new KnobWidget(*this, m_deskFacet, k, this);
        placeKnob(k);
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
            m_lamps[at(i)]->update();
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
            m_gauges[at(j)]->update();
        if (m_dirtyLamps & bit)
            m_lamps[at(j)]->update();
    }
    m_dirtyLamps = m_dirtyLevels = m_dirtyGauges = 0;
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
    // Only the parts that need it: a drag exposes small strips around the
    // knobs, and copying just those keeps every pointer move from blending
    // the whole desk picture (a large blend is split across worker threads
    // the GUI thread then waits for, which delays the lamp timers).
    QPainter p(this);
    const QRect desk = m_desk.isNull()
        ? QRect()
        : QRect(QPoint(0, 0), m_desk.deviceIndependentSize().toSize());
    const qreal dpr = m_desk.devicePixelRatio();
    for (const QRect &r : event->region()) {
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
    if (const auto button = faderButton(event->button()))
        m_deskFacet.pressPanel(*button);
    event->accept();
}

void FaderPanel::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    m_deskFacet.dragPointer(desk::toUnits(pos.x()), desk::toUnits(pos.y()));
    event->accept();
}

} // namespace jdl
