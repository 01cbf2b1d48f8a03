#pragma once

#include "console/lampengine.h"

#include <QObject>
#include <random>

namespace jdl {

struct AnimationState;
class LampBank;

// The animation player. On every tick it blinks the tick light (indicator
// 8), computes the next pattern of the animation last chosen on the buttons,
// hands it on for the board and shows it on indicators 0..7, bit 7 on
// indicator 0. The pattern and the step are shared by every animation and
// never reset, so a newly chosen animation goes on from what the last one
// left.
//
// In the console the lamp engine owns the player and runs it on its thread;
// the state it reads is then the engine's own copy of the chosen animation
// and its table, which the GUI updates through the engine's commands.
class AnimationPlayer : public QObject, public LampSource
{
    Q_OBJECT
public:
    static constexpr unsigned kRandomSeed = 19880614u;

    AnimationPlayer(const AnimationState &state, LampBank &lamps, QObject *parent = nullptr);

    // One tick; emits patternReady when there is a pattern to send.
    void tick();
    // One tick as the lamp engine runs it: the pattern for the board,
    // rounded and kept within a byte, is returned, not emitted.
    bool tickPattern(quint8 &pattern) override;

    // The pattern last computed (it may hold a fraction), and the step: the
    // entry of the animation file to play next, or the index into a built-in
    // pattern's table.
    double pattern() const { return m_pattern; }
    int step() const { return m_step; }

signals:
    // The pattern for the board, on every tick except for buttons 9, 10, 11.
    // It may hold a fraction or lie outside 0..255; the receiver rounds it
    // half to even and keeps it within a byte.
    void patternReady(double pattern);

private:
    bool advance();                    // one tick, shown; false: nothing to send
    bool nextPattern(int animation);   // false: nothing to send
    void showPattern();

    const AnimationState &m_state;
    LampBank &m_lamps;
    double m_pattern = 0;
    int m_step = 0;
    std::mt19937 m_random{kRandomSeed};
    std::uniform_real_distribution<double> m_fraction{0.0, 1.0};
};

} // namespace jdl
