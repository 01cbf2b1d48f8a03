#include "remote/consolestatus.h"

#include "backend/consolebackend.h"

#include <cmath>
#include <limits>

namespace jdl {

ConsoleStatus::ConsoleStatus(ConsoleBackend &console, QObject *parent)
    : QObject(parent)
    , m_console(console)
{
    connect(console.boards(), &BoardsFacet::boardsChanged, this, [this] {
        // A board gone takes its measurement with it.
        if (!boardPresent())
            m_measured = false;
        emit changed();
    });
    // A temperature is shown once the board has measured one, as the desk
    // does: before, the board's last value is a placeholder, not a reading.
    connect(console.temperature(), &TemperatureFacet::temperatureMeasured, this, [this](double celsius) {
        m_measured = std::isfinite(celsius) && celsius > -1000.0;
        m_lastMeasured = celsius;
        emit changed();
    });
    connect(console.show(), &ShowFacet::tempoChanged, this, &ConsoleStatus::changed);
}

ControlRegistry &ConsoleStatus::controls()
{
    return m_console.controls();
}

QString ConsoleStatus::programFolder() const
{
    return m_console.programFolder();
}

QString ConsoleStatus::configFolder() const
{
    return m_console.configFolder();
}

bool ConsoleStatus::boardPresent() const
{
    for (const BoardsFacet::BoardListing &b : m_console.boards()->boards()) {
        if (b.present)
            return true;
    }
    return false;
}

double ConsoleStatus::temperature() const
{
    return m_measured ? m_lastMeasured : std::numeric_limits<double>::quiet_NaN();
}

double ConsoleStatus::tempoBpm() const
{
    return m_console.show()->tempoBpm();
}

} // namespace jdl
