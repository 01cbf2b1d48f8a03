#include "backend/deskfacet.h"

#include "backend/consoleparts.h"

namespace jdl {

static_assert(DeskFacet::kIndicatorCount == LampBank::kCount);
static_assert(DeskFacet::kFaderCount == FaderBank::kCount);
static_assert(int(DeskFacet::KnobPicture::Stored) == int(FaderBank::KnobPicture::Stored)
              && int(DeskFacet::KnobPicture::Off) == int(FaderBank::KnobPicture::Off)
              && int(DeskFacet::KnobPicture::On) == int(FaderBank::KnobPicture::On));

namespace {

FaderBank::Button faderButton(DeskFacet::PointerButton button)
{
    switch (button) {
    case DeskFacet::PointerButton::Right: return FaderBank::Button::Right;
    case DeskFacet::PointerButton::Middle: return FaderBank::Button::Middle;
    case DeskFacet::PointerButton::Left: break;
    }
    return FaderBank::Button::Left;
}

} // namespace

DeskFacet::DeskFacet(ConsoleParts &parts, QObject *parent)
    : QObject(parent)
    , m_parts(parts)
{
    m_parts.answerSwitchQueries([this] { return isSwitchedOn(); });
    m_shownLamps = m_parts.engine().lampBits();
    // The lamp drivers run in the lamp engine, which hands every pattern to
    // the outputs itself (ConsoleParts wires it); the desk only sets the
    // driver, and shows what the engine publishes.
    connect(&m_parts.engine(), &LampEngine::published, this, &DeskFacet::showPublishedLamps);
    connect(&m_parts.cover(), &CoverSlide::leverChanged, this, [this](int state) {
        applyPicture(PictureSlot::AuxLever, state ? QStringLiteral("choix_h.jpg") : QStringLiteral("choix_b.jpg"));
        emit auxLeverChanged(state);
    });
    connect(&m_parts.cover(), &CoverSlide::heightChanged, this, &DeskFacet::coverHeightChanged);
    connect(&m_parts.faders(), &FaderBank::knobMoved, this, [this](int k, int) { emit knobMoved(k); });
    connect(&m_parts.faders(), &FaderBank::knobPictureChanged, this,
            [this](int k, FaderBank::KnobPicture) { emit knobPictureChanged(k); });
    connect(&m_parts.faders(), &FaderBank::levelChanged, this, &DeskFacet::levelChanged);
    connect(&m_parts.faders(), &FaderBank::gaugeChanged, this, &DeskFacet::gaugeChanged);
    connect(&m_parts.faders(), &FaderBank::pointerChanged, this, &DeskFacet::pointerChanged);
    connect(&m_parts.faders(), &FaderBank::groupSelectionChanged, this, &DeskFacet::groupSelectionChanged);
}

DeskFacet::~DeskFacet()
{
    m_parts.stopAnsweringSwitchQueries();
}

void DeskFacet::applyPicture(PictureSlot slot, const QString &fileName)
{
    emit pictureApplied(slot, fileName);
}

void DeskFacet::start()
{
    m_switchedOn = false;
    m_parts.cover().setHeight(CoverSlide::kFullHeight);
    m_parts.engine().darkenLamps();
}

void DeskFacet::shutdown()
{
    m_parts.driver().disableFlasher();
    m_parts.driver().disablePlayer();
    if (m_switchedOn) {
        // The lamps go out with the console, within a bounded wait: a
        // stalled board must not hold the close.
        sendLampPattern(0);
        m_parts.engine().waitUntilApplied();   // handed to the board's writer
        m_parts.board().flushWrites(kCloseFlushMs);
    }
}

void DeskFacet::toggleSwitch()
{
    // One action, seen whole by the lamp engine: no tick in the middle.
    LampEngine::Batch batch(m_parts.engine());
    if (m_switchedOn) {
        m_switchedOn = false;
        m_parts.buttons().requestSequenceStop();
        applyPicture(PictureSlot::Switch, m_parts.settings().switchOffPicture());
        m_parts.driver().disableFlasher();
        m_parts.driver().disablePlayer();
        sendLampPattern(0);
        applyPicture(PictureSlot::Indicator, QStringLiteral("voyant_g.jpg"));
        m_parts.boardWatcher().detach();
        m_parts.engine().darkenLamps();
        emit switchedOnChanged(false);
    } else {
        applyPicture(PictureSlot::Switch, m_parts.settings().switchOnPicture());
        m_switchedOn = true;
        m_parts.faders().setSelectedKnob(1);
        applyPicture(PictureSlot::Indicator, QStringLiteral("voyant_r.jpg"));
        m_parts.boardWatcher().attach();
        m_parts.faders().refreshLevels();
        m_parts.driver().enableFlasher();
        emit switchedOnChanged(true);
    }
}

void DeskFacet::toggleLampTest()
{
    LampEngine::Batch batch(m_parts.engine());
    m_lampTest = !m_lampTest;
    m_parts.driver().disableFlasher();
    sendLampPattern(m_lampTest ? 255 : 0);
    emit lampTestChanged(m_lampTest);
}

void DeskFacet::toggleTableLever()
{
    if (m_tableLever == 0) {
        m_tableLever = 1;
        applyPicture(PictureSlot::TableLever, QStringLiteral("choix_h.jpg"));
        m_parts.settings().setSwitchOffPicture(QStringLiteral("int4_off.jpg"));
        m_parts.settings().setSwitchOnPicture(QStringLiteral("int4_on.jpg"));
        applyPicture(PictureSlot::Plate, QStringLiteral("aux2.jpg"));
        applyPicture(PictureSlot::Desk, QStringLiteral("es_tab8.jpg"));
    } else {
        m_tableLever = 0;
        applyPicture(PictureSlot::TableLever, QStringLiteral("choix_b.jpg"));
        m_parts.settings().setSwitchOffPicture(QStringLiteral("int3_off.jpg"));
        m_parts.settings().setSwitchOnPicture(QStringLiteral("int3_on.jpg"));
        applyPicture(PictureSlot::Plate, QStringLiteral("aux1.jpg"));
        applyPicture(PictureSlot::Desk, QStringLiteral("es_tab7.jpg"));
    }
    applyPicture(PictureSlot::Switch, isSwitchedOn() ? m_parts.settings().switchOnPicture() : m_parts.settings().switchOffPicture());
    emit tableLeverChanged(m_tableLever);
}

void DeskFacet::toggleAuxLever()
{
    m_parts.cover().toggleAuxLever();
}

int DeskFacet::auxLeverState() const
{
    return m_parts.cover().leverState();
}

int DeskFacet::coverHeight() const
{
    return m_parts.cover().height();
}

void DeskFacet::toggleLamp(int i)
{
    m_parts.engine().toggleLamp(i);
}

bool DeskFacet::isLampLit(int i) const
{
    return m_parts.engine().isLampLit(i);
}

int DeskFacet::lastLampPattern() const
{
    return m_parts.engine().lastPattern();
}

void DeskFacet::sendLampPattern(quint8 pattern)
{
    // In order with the driver changes before it: the engine applies its
    // commands in the order they come.
    m_parts.engine().sendPattern(pattern);
}

void DeskFacet::showPublishedLamps()
{
    const quint16 bits = m_parts.engine().lampBits();
    const quint16 changed = bits ^ m_shownLamps;
    m_shownLamps = bits;
    for (int i = 0; i < kIndicatorCount; ++i) {
        if ((changed >> i) & 1)
            emit lampChanged(i, ((bits >> i) & 1) != 0);
    }
}

QRect DeskFacet::knobRect(int k) const
{
    return m_parts.faders().knobRect(k);
}

int DeskFacet::knobTop(int k) const
{
    return m_parts.faders().knobTop(k);
}

int DeskFacet::knobLevel(int k) const
{
    return qBound(desk::kGaugeMin, desk::levelForTop(knobTop(k)), desk::kGaugeMax);
}

DeskFacet::KnobPicture DeskFacet::knobPicture(int k) const
{
    return static_cast<KnobPicture>(m_parts.faders().knobPicture(k));
}

int DeskFacet::selectedKnob() const
{
    return m_parts.faders().selectedKnob();
}

int DeskFacet::level(int j) const
{
    return m_parts.faders().level(j);
}

int DeskFacet::gaugeValue(int j) const
{
    return m_parts.faders().gaugeValue(j);
}

int DeskFacet::groupSelection() const
{
    return m_parts.faders().groupSelection();
}

bool DeskFacet::upArrowPointer() const
{
    return m_parts.faders().upArrowPointer();
}

void DeskFacet::pressKnob(int k, PointerButton button)
{
    m_parts.faders().pressKnob(k, faderButton(button));
}

void DeskFacet::pressPanel(PointerButton button)
{
    m_parts.faders().pressPanel(faderButton(button));
}

void DeskFacet::dragPointer(double x, double y)
{
    LampEngine::Batch batch(m_parts.engine());
    m_parts.faders().dragPointer(x, y);
}

void DeskFacet::restorePointer()
{
    m_parts.faders().restorePointer();
}

void DeskFacet::selectFaderGroup(int position)
{
    m_parts.faders().selectFaderGroup(position);
}

void DeskFacet::setFaderLevel(int k, int level)
{
    m_parts.faders().moveToLevel(k, level);
}

void DeskFacet::setHoldControls(Control *blackoutHold, Control *flash)
{
    m_blackoutHold = blackoutHold;
    m_flashHold = flash;
}

bool DeskFacet::isBlackoutOn() const
{
    return m_blackoutToggled || (m_blackoutHold && m_blackoutHold->value() != 0);
}

bool DeskFacet::isFlashOn() const
{
    return m_flashHold && m_flashHold->value() != 0;
}

bool DeskFacet::isBlackoutHeldBy(const HoldSource &source) const
{
    return m_blackoutHold && m_blackoutHold->isHeldBy(source);
}

bool DeskFacet::isFlashHeldBy(const HoldSource &source) const
{
    return m_flashHold && m_flashHold->isHeldBy(source);
}

void DeskFacet::toggleBlackout()
{
    m_blackoutToggled = !m_blackoutToggled;
    followHolds();
}

void DeskFacet::holdBlackout(bool held, const HoldSource &source)
{
    if (m_blackoutHold)
        m_blackoutHold->set(held ? 1 : 0, source);
}

void DeskFacet::holdFlash(bool held, const HoldSource &source)
{
    if (m_flashHold)
        m_flashHold->set(held ? 1 : 0, source);
}

ReleasedHolds DeskFacet::releaseHolds(const HoldSource &source)
{
    ReleasedHolds released;
    if (m_blackoutHold)
        released.blackout = m_blackoutHold->releaseSource(source);
    if (m_flashHold)
        released.flash = m_flashHold->releaseSource(source);
    return released;
}

void DeskFacet::followHolds()
{
    // Blackout wins over flash.
    m_parts.engine().setOverride(isBlackoutOn() ? LampEngine::Override::Blackout
                                 : isFlashOn()  ? LampEngine::Override::Flash
                                                : LampEngine::Override::None);
    if (isBlackoutOn() != m_blackoutShown) {
        m_blackoutShown = isBlackoutOn();
        emit blackoutChanged(m_blackoutShown);
    }
    if (isFlashOn() != m_flashShown) {
        m_flashShown = isFlashOn();
        emit flashChanged(m_flashShown);
    }
}

} // namespace jdl
