#pragma once

#include <QObject>
#include <random>

namespace jdl {

struct AnimationState;
class LampBank;

// Timer1_Timer: the animation player. On every tick it blinks the tick light
// lampe(8), computes the next pattern of the animation chosen by
// num_animation, hands it on for the board and shows it on lampe(0..7) with
// bit 7 on lampe(0). motif and pas are shared by every animation and never
// reset, so a newly chosen animation goes on from what the last one left.
class AnimationPlayer : public QObject
{
    Q_OBJECT
public:
    static constexpr unsigned kRandomSeed = 19880614u;

    AnimationPlayer(const AnimationState &state, LampBank &lamps, QObject *parent = nullptr);

    void Timer1_Timer();

    double motif() const { return m_motif; }
    int pas() const { return m_pas; }

signals:
    // The pattern for envoi_usb, on every tick except for buttons 9, 10, 11.
    // It may hold a fraction or lie outside 0..255; the receiver rounds it
    // half to even and keeps it within a byte.
    void patternReady(double motif);

private:
    bool nextPattern(int animation);   // false: nothing to send
    void showPattern();

    const AnimationState &m_state;
    LampBank &m_lamps;
    double m_motif = 0;
    int m_pas = 0;
    std::mt19937 m_random{kRandomSeed};
    std::uniform_real_distribution<double> m_fraction{0.0, 1.0};
};

} // namespace jdl
