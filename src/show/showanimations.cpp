/*
 * Plays each animation once through an AnimationPlayer and keeps the resulting patterns, so that a
 * later lookup is only arithmetic on a step number. Recording yields a run of steps and the point
 * it loops back to. The constructor records the built-in animations, and setUserAnimation()
 * records a user animation again whenever it gets a table. pattern() then reads those tables
 * without changing anything, so the same index and step give the same pattern until that table is
 * replaced.
 */
#include "show/showanimations.h"

#include "animation/animationbuttons.h"
#include "animation/animationplayer.h"
#include "animation/animationstate.h"
#include "console/lampbank.h"

#include <utility>

namespace jdl {

namespace {

struct NamedAnimation {
    int index;
    const char *name;
};

constexpr NamedAnimation kNames[] = {
    {AnimationButtons::Animation1, "animation1"},
    {AnimationButtons::Animation2, "animation2"},
    {AnimationButtons::Animation3, "animation3"},
    {AnimationButtons::Animation4, "animation4"},
    {AnimationButtons::Animation5, "animation5"},
    {AnimationButtons::Animation6, "animation6"},
    {AnimationButtons::InsideOut, "interieur-exterieur"},
    {AnimationButtons::OutsideIn, "exterieur-interieur"},
    {AnimationButtons::Random, "aleatoire"},
    {AnimationButtons::Chase, "chenillard"},
    {AnimationButtons::DoubleChase, "double-chenillard"},
    {AnimationButtons::OneWay, "aller-simple"},
};

// The random animation has no cycle of its own: this many of its steps,
// over and over.
constexpr int kRandomSteps = 256;
// No animation's state comes back later than this (a user animation runs
// through 255 entries at most).
constexpr int kMaxSteps = 2 * kAnimationTableSize;

// Runs the player from a fresh start until its state (pattern and step)
// comes back: that is where the animation loops.
ShowStepTable recordAnimation(int index, const AnimationTable &lines)
{
    AnimationState state;
    state.currentAnimation = index;
    state.animationLines = lines;
    LampBank lamps;
    AnimationPlayer player(state, lamps);
    ShowStepTable table;
    std::vector<std::pair<double, int>> seen;
    for (int k = 0; k < kMaxSteps; ++k) {
        if (index != AnimationButtons::Random) {
            // Noted before the tick, so seen[i] is the state from which steps[i] was played. If
            // the state before step 9 equals the one before step 3, steps 0 to 8 are kept and step
            // 9 replays steps[3].
            const std::pair<double, int> now(player.pattern(), player.step());
            for (size_t i = 0; i < seen.size(); ++i) {
                if (seen[i] == now) {
                    table.loopFrom = int(i);
                    return table;
                }
            }
            seen.push_back(now);
        } else if (k == kRandomSteps) {
            // loopFrom stays 0, so the whole recording repeats.
            return table;
        }
        quint8 pattern = 0;
        player.tickPattern(pattern);
        table.steps.push_back(pattern);
    }
    return table;
}

} // namespace

quint8 ShowStepTable::at(qint64 step) const
{
    const qint64 size = qint64(steps.size());
    if (step < 0)
        step = 0;
    if (step < size)
        return steps[size_t(step)];
    const qint64 cycle = size - loopFrom;
    // With 10 steps and loopFrom 4 the cycle is 6: step 10 gives steps[4] and step 17 gives 4 + 13
    // % 6, steps[5]. The cycle must be at least 1, so loopFrom has to stay below the size.
    return steps[size_t(loopFrom + (step - loopFrom) % cycle)];
}

ShowAnimations::ShowAnimations()
{
    // One dark step in every slot keeps at() from dividing by zero before a recording exists.
    for (ShowStepTable &table : m_tables)
        table.steps = {0};
    const AnimationTable none;
    for (int index = AnimationButtons::InsideOut; index <= AnimationButtons::OneWay; ++index)
        m_tables[size_t(index)] = recordAnimation(index, none);
}

bool ShowAnimations::isAnimation(int index)
{
    return !nameOf(index).isEmpty();
}

int ShowAnimations::indexOfName(const QString &name)
{
    // The match is exact, case included.
    for (const NamedAnimation &named : kNames) {
        if (name == QLatin1String(named.name))
            return named.index;
    }
    return -1;
}

QString ShowAnimations::nameOf(int index)
{
    for (const NamedAnimation &named : kNames) {
        if (named.index == index)
            return QLatin1String(named.name);
    }
    return QString();
}

void ShowAnimations::setUserAnimation(int index, const AnimationTable &table)
{
    if (AnimationButtons::isUserAnimation(index))
        m_tables[size_t(index)] = recordAnimation(index, table);
}

quint8 ShowAnimations::pattern(int index, qint64 step) const
{
    // Must come before the array access: it turns away indexes outside the array as well as the
    // unnamed slots 9 to 11.
    if (!isAnimation(index))
        return 0;
    return m_tables[size_t(index)].at(step);
}

} // namespace jdl
