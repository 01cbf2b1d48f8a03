/*
 * Keeps the driver and the player period wanted by the GUI, and passes each real change on to the
 * lamp engine as a command; a repeated request stops here. The enable and disable calls all end in
 * switchTo.
 */
#include "console/lampdriver.h"

namespace jdl {

LampDriver::LampDriver(LampEngine *engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
{
}

void LampDriver::enableFlasher() { switchTo(Driver::Flasher); }
void LampDriver::enablePlayer() { switchTo(Driver::Player); }

void LampDriver::disableFlasher()
{
    if (m_driver == Driver::Flasher)
        switchTo(Driver::None);
}

void LampDriver::disablePlayer()
{
    if (m_driver == Driver::Player)
        switchTo(Driver::None);
}

void LampDriver::setPlayerPeriod(int ms)
{
    if (ms < 0 || ms == m_playerPeriod)
        return;
    m_playerPeriod = ms;
    if (m_engine)
        m_engine->setPlayerPeriod(ms);
}

void LampDriver::switchTo(Driver driver)
{
    if (driver == m_driver)
        return;
    const Driver before = m_driver;
    m_driver = driver;
    if (m_engine) {
        // One command: the engine never sees both drivers enabled.
        switch (driver) {
        case Driver::Flasher: m_engine->enableFlasher(); break;
        case Driver::Player: m_engine->enablePlayer(); break;
        case Driver::None:
            // The engine has no command for no driver, so the driver being left decides which
            // disable is sent.
            if (before == Driver::Flasher)
                m_engine->disableFlasher();
            else
                m_engine->disablePlayer();
            break;
        }
    }
    // Emitted after the command is handed over, so whatever a directly connected slot posts lands
    // behind the switch.
    emit driverChanged(driver);
}

} // namespace jdl
