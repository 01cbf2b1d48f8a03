#include "remote/consolestatus.h"

#include "backend/consolebackend.h"

#include <cmath>
#include <limits>

namespace jdl {

ConsoleStatus::ConsoleStatus(ConsoleBackend &console, QObject *parent)
    : QObject(parent)
    , m_console(console)
{
    connect(console.boards(), &BoardsFacet::boardsChanged, this, &ConsoleStatus::changed);
    connect(console.temperature(), &TemperatureFacet::temperatureMeasured, this, &ConsoleStatus::changed);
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
    const double t = m_console.temperature()->measuredTemperature();
    return std::isfinite(t) && t > -1000.0 ? t : std::numeric_limits<double>::quiet_NaN();
}

double ConsoleStatus::tempoBpm() const
{
    return m_console.show()->tempoBpm();
}

} // namespace jdl
