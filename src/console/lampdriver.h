#pragma once

#include <QObject>

#include "console/lampengine.h"

namespace jdl {

// Which lamp driver the console wants, as the GUI thread sets and reads it:
// the flasher (10 ms) or the player (20 ms at start, then 15 ms x the level
// of the general fader). Enabling one driver disables the other, so at most
// one of the channel flasher and the animation player ever paints the lamps
// and feeds the board.
//
// The driver and the player's period are the GUI's: they change at once and
// are read back at once. Every change is also handed to the lamp engine,
// which runs the ticks on its own thread and applies the change there
// (console/lampengine.h). Without an engine the driver only keeps the state.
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

    static constexpr int kFlasherPeriodMs = LampEngine::kFlasherPeriodMs;
    static constexpr int kPlayerStartPeriodMs = LampEngine::kPlayerStartPeriodMs;

    explicit LampDriver(LampEngine *engine = nullptr, QObject *parent = nullptr);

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

    // Steady-clock time in nanoseconds of the engine's last tick, taken just
    // before the source runs (0 before any, or without an engine). Lets the
    // output timing be traced from the tick to the board.
    qint64 lastTickNs() const { return m_engine ? m_engine->lastTickNs() : 0; }

    // The engine the changes go to (null without one), for a GUI action
    // that must reach it whole (LampEngine::Batch).
    LampEngine *engine() const { return m_engine; }

signals:
    void driverChanged(jdl::LampDriver::Driver driver);

private:
    void switchTo(Driver driver);

    LampEngine *m_engine = nullptr;
    Driver m_driver = Driver::None;
    int m_playerPeriod = kPlayerStartPeriodMs;
};

} // namespace jdl
