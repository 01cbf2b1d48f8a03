#pragma once

#include <QObject>

#include <algorithm>

#include "console/pacetimer.h"

namespace jdl {

// The one owner of the two lamp timers: the flasher's (10 ms) and the
// player's (20 ms at start, then 15 ms x the level of the general fader).
// Enabling one driver disables the other, so at most one of the channel
// flasher and the animation player ever paints the lamps and feeds the board.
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

    void enableFlasher();   // the flasher drives the lamps, the player stops
    void disableFlasher();  // stops the flasher; the player is left as it is
    void enablePlayer();    // the player drives the lamps, the flasher stops
    void disablePlayer();   // stops the player; the flasher is left as it is

    bool flasherEnabled() const { return m_driver == Driver::Flasher; }
    bool playerEnabled() const { return m_driver == Driver::Player; }
    Driver driver() const { return m_driver; }

    // The player's period. 0 stops its ticks while it stays enabled;
    // a negative value is ignored.
    void setPlayerPeriod(int ms);
    int playerPeriod() const { return m_playerPeriod; }

    // Steady-clock time in nanoseconds at which the last tick of either
    // driver was delivered, taken just before flasherTick or playerTick is
    // emitted (0 before any). Lets the output timing be traced from the tick
    // to the board.
    qint64 lastTickNs() const { return std::max(m_flasher.lastTickNs(), m_player.lastTickNs()); }

signals:
    void flasherTick();   // one tick of the channel flasher
    void playerTick();    // one tick of the animation player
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
