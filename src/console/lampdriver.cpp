#include "console/lampdriver.h"

namespace jdl {

LampDriver::LampDriver(QObject *parent)
    : QObject(parent)
{
    m_flasher.setInterval(kFlasherPeriodMs);
    m_player.setInterval(m_playerPeriod);
    connect(&m_flasher, &PaceTimer::timeout, this, &LampDriver::flasherTick);
    connect(&m_player, &PaceTimer::timeout, this, &LampDriver::playerTick);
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
    if (ms > 0)
        m_player.setInterval(ms);
    applyTimers();
}

void LampDriver::switchTo(Driver driver)
{
    if (driver == m_driver)
        return;
    m_driver = driver;
    applyTimers();
    emit driverChanged(driver);
}

void LampDriver::applyTimers()
{
    // Stop first, so the two timers never run together, even for a moment.
    if (m_driver != Driver::Flasher)
        m_flasher.stop();
    if (m_driver != Driver::Player || m_playerPeriod == 0)
        m_player.stop();
    if (m_driver == Driver::Flasher && !m_flasher.isActive())
        m_flasher.start();
    if (m_driver == Driver::Player && m_playerPeriod > 0 && !m_player.isActive())
        m_player.start();
}

} // namespace jdl
