#include "animation/animationplayer.h"

#include "animation/animationstate.h"
#include "console/lampbank.h"
#include "core/textnumbers.h"
#include "device/lampoutput.h"

#include <algorithm>
#include <cmath>

namespace jdl {

namespace {

constexpr double kTableA[] = {0x18, 0x24, 0x42, 0x81};
constexpr double kTableB[] = {0x81, 0x42, 0x24, 0x18, 0x24, 0x42, 0x81};
constexpr double kTableC[] = {0xC0, 0x60, 0x30, 0x18, 0x0C, 0x06, 0x03,
                              0x06, 0x0C, 0x18, 0x30, 0x60, 0xC0};

// One step of a table pattern: the entry at step (if step is inside the
// table), then step moves on and wraps to 0 at the table's end.
template <size_t N>
void tableStep(const double (&table)[N], double &pattern, int &step)
{
    if (step >= 0 && step < static_cast<int>(N))
        pattern = table[step];
    ++step;
    if (step >= static_cast<int>(N))
        step = 0;
}

} // namespace

AnimationPlayer::AnimationPlayer(const AnimationState &state, LampBank &lamps, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_lamps(lamps)
{
}

void AnimationPlayer::tick()
{
    m_lamps.setLit(8, !m_lamps.isLit(8));
    if (nextPattern(m_state.currentAnimation))
        emit patternReady(m_pattern);
    showPattern();
}

bool AnimationPlayer::tickPattern(quint8 &pattern)
{
    const bool send = advance();
    pattern = lampPatternFromValue(m_pattern);
    return send;
}

bool AnimationPlayer::advance()
{
    m_lamps.setLit(8, !m_lamps.isLit(8));
    const bool send = nextPattern(m_state.currentAnimation);
    showPattern();
    return send;
}

bool AnimationPlayer::nextPattern(int animation)
{
    switch (animation) {
    case 0: case 1: case 2: case 12: case 13: case 14: {
        // Past the last entry the animation starts again from line 1.
        if (m_step <= 0 || m_step >= kAnimationTableSize)
            m_step = 1;
        if (m_state.animationLines[static_cast<size_t>(m_step)] == QLatin1String("END"))
            m_step = 1;
        m_pattern = leadingNumber(m_state.animationLines[static_cast<size_t>(m_step)]);
        ++m_step;
        return true;
    }
    case 3:
        tableStep(kTableA, m_pattern, m_step);
        return true;
    case 4:
        tableStep(kTableB, m_pattern, m_step);
        return true;
    case 5:
        m_pattern = std::min(254.0, std::floor(m_fraction(m_random) * 255.0));
        return true;
    case 6:
        if (m_pattern == 0)
            m_pattern = 1;
        if (m_step < 8)
            m_pattern *= 2;
        if (m_step > 8)
            m_pattern /= 2;
        ++m_step;
        if (m_step >= 16)
            m_step = 1;
        if (m_pattern > 255)
            m_pattern = 128;
        return true;
    case 7:
        tableStep(kTableC, m_pattern, m_step);
        return true;
    case 8:
        if (m_pattern == 0)
            m_pattern = 1;
        m_pattern *= 2;
        if (m_pattern > 255)
            m_pattern = 1;
        return true;
    default:
        return false;   // 9, 10, 11: only the display goes on
    }
}

void AnimationPlayer::showPattern()
{
    // Indicator j shows bit 7 - j of the pattern rounded half to even, the
    // reverse of the channel order. A value outside 0..255 shows every
    // indicator dark.
    const double rounded = roundHalfEven(m_pattern);
    const int bits = rounded >= 0 && rounded <= 255 ? static_cast<int>(rounded) : 0;
    for (int i = 1; i <= 8; ++i)
        m_lamps.setLit(i - 1, ((bits >> (8 - i)) & 1) != 0);
}

} // namespace jdl
