#include "backend/showfacet.h"

#include "backend/consoleparts.h"
#include "console/taptempo.h"
#include "core/steadyclock.h"

namespace jdl {

static_assert(ShowFacet::kAnimationButtonCount == AnimationButtons::kCount);
static_assert(ShowFacet::kMinSequencePause == SequencePlayer::kMinPauseSeconds);
static_assert(ShowFacet::kMaxSequencePause == SequencePlayer::kMaxPauseSeconds);
static_assert(ShowFacet::kStartSequencePause == SequencePlayer::kStartPauseSeconds);

ShowFacet::ShowFacet(ConsoleParts &parts, QObject *parent)
    : QObject(parent)
    , m_parts(parts)
    , m_tapTempo(std::make_unique<TapTempo>())
{
    // A tapped tempo keeps the player's period until the general fader moves.
    connect(&m_parts.faders(), &FaderBank::playerPeriodRequested, this, &ShowFacet::followFaderPeriod);
    connect(&m_parts.faders(), &FaderBank::knobMoved, this, [this](int k, int) {
        if (k == desk::kGeneralFader)
            handPeriodBackToFader();
    });
    connect(&m_parts.buttons(), &AnimationButtons::buttonChanged, this, &ShowFacet::animationButtonChanged);
    connect(&m_parts.sequence(), &SequencePlayer::pauseSecondsChanged, this, &ShowFacet::sequencePauseChanged);
}

ShowFacet::~ShowFacet() = default;

QString ShowFacet::animationButtonCaption(int i)
{
    return AnimationButtons::caption(i);
}

QRect ShowFacet::animationButtonArea(int i)
{
    return AnimationButtons::area(i);
}

bool ShowFacet::isAnimationButtonActive(int i) const
{
    return m_parts.buttons().isActive(i);
}

bool ShowFacet::isAnimationButtonUnderlined(int i) const
{
    return m_parts.buttons().isUnderlined(i);
}

QString ShowFacet::animationButtonToolTip(int i) const
{
    return m_parts.buttons().toolTip(i);
}

int ShowFacet::currentAnimation() const
{
    return m_parts.buttons().currentAnimation();
}

void ShowFacet::clickAnimationButton(int i)
{
    m_parts.buttons().click(i);
}

void ShowFacet::rightClickAnimationButton(int i)
{
    m_parts.buttons().rightClick(i);
}

void ShowFacet::hoverAnimationButton(int i)
{
    m_parts.buttons().hover(i);
}

int ShowFacet::sequencePause() const
{
    return m_parts.sequence().pauseSeconds();
}

void ShowFacet::setSequencePause(int seconds)
{
    m_parts.sequence().setPauseSeconds(seconds);
}

int ShowFacet::playerPeriod() const
{
    return m_parts.driver().playerPeriod();
}

void ShowFacet::setPeriod(int ms)
{
    if (m_beatsHoldPeriod)
        m_keptPeriod = ms;
    else
        m_parts.driver().setPlayerPeriod(ms);
    emit playerPeriodChanged(ms);
}

void ShowFacet::holdPeriodForBeats(bool held)
{
    if (held == m_beatsHoldPeriod)
        return;
    m_beatsHoldPeriod = held;
    if (held) {
        // The beats step the player in place of its period.
        m_keptPeriod = m_parts.driver().playerPeriod();
        m_parts.driver().setPlayerPeriod(0);
    } else {
        m_parts.driver().setPlayerPeriod(m_keptPeriod);
    }
}

void ShowFacet::followFaderPeriod(int ms)
{
    if (m_tempoBpm > 0.0)
        return;   // the tapped tempo keeps the player
    setPeriod(ms);
}

void ShowFacet::handPeriodBackToFader()
{
    if (m_tempoBpm <= 0.0)
        return;
    // The fader's request that follows its move sets the period.
    m_tempoBpm = 0.0;
    m_tapTempo->reset();
    emit tempoChanged(0.0);
}

void ShowFacet::tapTempo()
{
    tapTempoAt(steadyClockNs());
}

void ShowFacet::tapTempoAt(qint64 timeNs)
{
    if (!m_tapTempo->tap(timeNs))
        return;
    m_tempoBpm = m_tapTempo->bpm();
    applyTempoPeriod();
    emit tempoChanged(m_tempoBpm);
}

void ShowFacet::adoptTempo(double bpm)
{
    if (bpm <= 0.0)
        return;
    m_tapTempo->reset();
    m_tempoBpm = bpm;
    applyTempoPeriod();
    emit tempoChanged(m_tempoBpm);
}

void ShowFacet::setStepsPerBeat(int steps)
{
    if ((steps != 1 && steps != 2 && steps != 4) || steps == m_stepsPerBeat)
        return;
    m_stepsPerBeat = steps;
    if (m_tempoBpm > 0.0)
        applyTempoPeriod();
    emit stepsPerBeatChanged(steps);
}

void ShowFacet::cycleStepsPerBeat()
{
    setStepsPerBeat(m_stepsPerBeat == 4 ? 1 : m_stepsPerBeat * 2);
}

void ShowFacet::applyTempoPeriod()
{
    const int ms = TapTempo::playerPeriodMs(m_tempoBpm, static_cast<TapTempo::StepsPerBeat>(m_stepsPerBeat));
    if (ms > 0)
        setPeriod(ms);
}

} // namespace jdl
