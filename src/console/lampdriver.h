#pragma once

#include <QObject>

#include <algorithm>

#include "console/pacetimer.h"

namespace jdl {

// The one owner of the two lamp timers: the channel flasher (Timer4, 10 ms)
// and the animation player (Timer1, 20 ms at start, then 15 ms x level of the
// general fader). Enabling one of them disables the other, so at most one
// driver ever paints the lamps and feeds the board.
//
// The player's period may be 0: the player then stays enabled but delivers
// no ticks until a non-zero period is set. A negative period is refused and
// the last valid one kept.
class LampDriver : public QObject
{
    Q_OBJECT
public:
    enum class Driver { None, Flasher, Player };
    Q_ENUM(Driver)

    static constexpr int kFlasherPeriodMs = 10;
    static constexpr int kPlayerStartPeriodMs = 20;

    explicit LampDriver(QObject *parent = nullptr);

    void enableFlasher();   // Timer4.Enabled = True
    void disableFlasher();  // Timer4.Enabled = False
    void enablePlayer();    // Timer1.Enabled = True
    void disablePlayer();   // Timer1.Enabled = False

    bool flasherEnabled() const { return m_driver == Driver::Flasher; }
    bool playerEnabled() const { return m_driver == Driver::Player; }
    Driver driver() const { return m_driver; }

    // Timer1's interval. 0 stops the ticks while the player stays enabled;
    // a negative value is ignored.
    void setPlayerPeriod(int ms);
    int playerPeriod() const { return m_playerPeriod; }

    // Steady-clock time in nanoseconds at which the last tick of either
    // driver was delivered, taken just before flasherTick or playerTick is
    // emitted (0 before any). Lets the output timing be traced from the tick
    // to the board.
    qint64 lastTickNs() const { return std::max(m_flasher.lastTickNs(), m_player.lastTickNs()); }

signals:
    void flasherTick();   // Timer4_Timer
    void playerTick();    // Timer1_Timer
    void driverChanged(jdl::LampDriver::Driver driver);

private:
    void switchTo(Driver driver);
    void applyTimers();

    PaceTimer m_flasher;
    PaceTimer m_player;
    Driver m_driver = Driver::None;
    int m_playerPeriod = kPlayerStartPeriodMs;
};

} // namespace jdl
