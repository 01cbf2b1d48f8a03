#include "animation/sequenceplayer.h"
#include "core/statuspanel.h"

#include "animation/animationbuttons.h"
#include "console/faderbank.h"
#include "console/lampdriver.h"
#include "core/textnumbers.h"

#include <QElapsedTimer>
#include <algorithm>
#include <memory>

namespace jdl {

namespace {

// The buttons a step may name, in the order they are tried.
constexpr int kNamedButtons[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 14};

// A step text is used as a file name in the program folder; one that could
// reach another folder is refused.
bool leavesProgramFolder(const QString &text)
{
    // Two dots are refused anywhere in the text, so "cycle..1" is turned away as well as
    // "../cycle".
    return text.contains(QLatin1Char('/')) || text.contains(QLatin1Char('\\'))
        || text.contains(QLatin1String(".."));
}

// A knob top from a line of a cycle file: its leading number, in desk units.
int cycleKnobTop(const QString &entry)
{
    // The clamp comes before the cast because converting a double outside the range of int is
    // undefined behaviour.
    const double value = roundHalfEven(leadingNumber(entry));
    // No bound from the panel; only keep the number an int.
    return static_cast<int>(std::clamp(value, -1.0e9, 1.0e9));
}

} // namespace

SequencePlayer::SequencePlayer(AnimationButtons &buttons, LampDriver &driver, FaderBank &faders,
                               QObject *parent)
    : QObject(parent)
    , m_buttons(buttons)
    , m_driver(driver)
    , m_faders(faders)
{
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    m_now = [clock] { return clock->elapsed(); };
    m_pauseTimer.setSingleShot(true);
    m_pauseTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_pauseTimer, &QTimer::timeout, this, &SequencePlayer::poll);
}

void SequencePlayer::setClock(Clock nowMs)
{
    // Refusing an empty clock keeps m_now callable at all times.
    if (!nowMs)
        return;
    m_now = std::move(nowMs);
    if (m_running)
        armPauseTimer();
}

void SequencePlayer::start(int fromStep)
{
    // A sequence already under way is replaced by the new one.
    m_pauseTimer.stop();
    m_running = true;
    m_position = fromStep >= 1 && fromStep < kSequenceTableSize ? fromStep : 1;
    m_buttons.state().sequenceStopRequested = false;
    playStep();
}

void SequencePlayer::setPauseSeconds(int seconds)
{
    seconds = std::clamp(seconds, kMinPauseSeconds, kMaxPauseSeconds);
    if (seconds == m_pauseSeconds)
        return;
    m_pauseSeconds = seconds;
    emit pauseSecondsChanged(seconds);
    // The deadline is computed from the current length: cutting 10 s to 3 s after 5 s arms the
    // timer with 0, and the next step follows from the event loop, not inside this call.
    if (m_running)
        armPauseTimer();
}

qint64 SequencePlayer::pauseRemainingMs() const
{
    if (!m_running)
        return 0;
    // Held, the pause stands where it was.
    return std::max<qint64>(0, pauseDeadline() - (isHeld() ? m_heldAt : m_now()));
}

void SequencePlayer::hold()
{
    if (m_holds++ > 0)
        return;
    m_heldAt = m_now();
    m_pauseTimer.stop();
}

void SequencePlayer::release()
{
    if (m_holds <= 0 || --m_holds > 0)
        return;
    // The time held does not count in the pause.
    m_pauseStart += std::max<qint64>(0, m_now() - m_heldAt);
    if (m_running)
        armPauseTimer();
}

void SequencePlayer::poll()
{
    if (!m_running || isHeld())
        return;
    if (m_now() < pauseDeadline()) {
        armPauseTimer();
        return;
    }
    m_driver.disableFlasher();
    playStep();
}

void SequencePlayer::armPauseTimer()
{
    if (isHeld())
        return;   // armed again at the release
    m_pauseTimer.start(static_cast<int>(std::clamp<qint64>(pauseDeadline() - m_now(), 0, 60000)));
}

void SequencePlayer::playStep()
{
    AnimationState &state = m_buttons.state();
    if (state.sequenceStopRequested) {
        m_pauseTimer.stop();
        m_running = false;
        emit finished();
        return;
    }

    m_step = state.sequenceSteps[static_cast<size_t>(m_position)];
    m_playingEntry = m_position;
    ++m_position;
    if (m_position == kSequenceTableSize)
        m_position = 0;
    emit panelText(statuspanel::kMessages, m_step);

    bool matched = false;
    for (int k : kNamedButtons) {
        if (m_step == AnimationButtons::caption(k)) {
            matched = true;
            m_buttons.click(k);
            break;
        }
    }
    if (!matched) {
        if (m_step == QLatin1String("END"))
            m_position = 0;
        else if (m_step.contains(QLatin1String("cycle")))
            cycleStep(m_step);
    }

    m_pauseStart = m_now();
    if (isHeld())
        m_heldAt = m_pauseStart;   // its pause starts at the release
    armPauseTimer();
}

void SequencePlayer::cycleStep(const QString &text)
{
    if (leavesProgramFolder(text))
        return;
    AnimationState &state = m_buttons.state();
    const QString path = m_buttons.programFile(text + QStringLiteral(".txt"));
    const FileLoad load = loadCycleFile(path, state.cycleLines, m_buttons.programFolder());
    if (load.ok) {
        for (int k = 0; k < kCycleFaderCount; ++k)
            m_faders.setKnobTop(k, cycleKnobTop(state.cycleLines[static_cast<size_t>(k)]));
        m_faders.setSelectedKnob(1);
        m_faders.refreshLevels();
    } else {
        emit panelText(statuspanel::kMessages, load.message);
    }
    m_driver.disablePlayer();
    m_driver.enableFlasher();
}

} // namespace jdl
