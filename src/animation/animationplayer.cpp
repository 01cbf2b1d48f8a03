#include "animation/animationplayer.h"

#include "animation/animationstate.h"
#include "console/lampbank.h"
#include "core/textnumbers.h"

#include <algorithm>
#include <cmath>

namespace jdl {

namespace {

constexpr double kTableA[] = {0x18, 0x24, 0x42, 0x81};
constexpr double kTableB[] = {0x81, 0x42, 0x24, 0x18, 0x24, 0x42, 0x81};
constexpr double kTableC[] = {0xC0, 0x60, 0x30, 0x18, 0x0C, 0x06, 0x03,
                              0x06, 0x0C, 0x18, 0x30, 0x60, 0xC0};

// One step of a table pattern: the entry at pas (if pas is inside the
// table), then pas moves on and wraps to 0 at the table's end.
template <size_t N>
void tableStep(const double (&table)[N], double &motif, int &pas)
{
    if (pas >= 0 && pas < static_cast<int>(N))
        motif = table[pas];
    ++pas;
    if (pas >= static_cast<int>(N))
        pas = 0;
}

} // namespace

AnimationPlayer::AnimationPlayer(const AnimationState &state, LampBank &lamps, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_lamps(lamps)
{
}

void AnimationPlayer::Timer1_Timer()
{
    m_lamps.setLit(8, !m_lamps.isLit(8));
    if (nextPattern(m_state.num_animation))
        emit patternReady(m_motif);
    showPattern();
}

bool AnimationPlayer::nextPattern(int animation)
{
    switch (animation) {
    case 0: case 1: case 2: case 12: case 13: case 14: {
        // Past the last entry the animation starts again from line 1.
        if (m_pas <= 0 || m_pas >= kAnimationTableSize)
            m_pas = 1;
        if (m_state.table_animation[static_cast<size_t>(m_pas)] == QLatin1String("END"))
            m_pas = 1;
        m_motif = leadingNumber(m_state.table_animation[static_cast<size_t>(m_pas)]);
        ++m_pas;
        return true;
    }
    case 3:
        tableStep(kTableA, m_motif, m_pas);
        return true;
    case 4:
        tableStep(kTableB, m_motif, m_pas);
        return true;
    case 5:
        m_motif = std::min(254.0, std::floor(m_fraction(m_random) * 255.0));
        return true;
    case 6:
        if (m_motif == 0)
            m_motif = 1;
        if (m_pas < 8)
            m_motif *= 2;
        if (m_pas > 8)
            m_motif /= 2;
        ++m_pas;
        if (m_pas >= 16)
            m_pas = 1;
        if (m_motif > 255)
            m_motif = 128;
        return true;
    case 7:
        tableStep(kTableC, m_motif, m_pas);
        return true;
    case 8:
        if (m_motif == 0)
            m_motif = 1;
        m_motif *= 2;
        if (m_motif > 255)
            m_motif = 1;
        return true;
    default:
        return false;   // 9, 10, 11: only the display goes on
    }
}

void AnimationPlayer::showPattern()
{
    // lampe(j) shows bit 7 - j of the rounded pattern: what binaire makes of
    // its two-digit hexadecimal text, read straight from the bits so that a
    // tick builds no text. A value that needs more digits (or a negative one)
    // shows every lamp dark.
    const double rounded = roundHalfEven(m_motif);
    const int bits = rounded >= 0 && rounded <= 255 ? static_cast<int>(rounded) : 0;
    for (int i = 1; i <= 8; ++i)
        m_lamps.setLit(i - 1, ((bits >> (8 - i)) & 1) != 0);
}

} // namespace jdl
