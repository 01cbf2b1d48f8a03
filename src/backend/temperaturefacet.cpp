#include "backend/temperaturefacet.h"

#include "backend/boardsfacet.h"
#include "backend/consoleparts.h"
#include "backend/deskfacet.h"

namespace jdl {

TemperatureFacet::TemperatureFacet(ConsoleParts &parts, DeskFacet &desk, BoardsFacet &boards, QObject *parent)
    : QObject(parent)
    , m_parts(parts)
{
    // The thresholds judge completed measurements only: a reply to the
    // first report of a request still carries the previous temperature.
    connect(&m_parts.boardWatcher(), &BoardWatcher::temperatureMeasured, this, [this](double celsius) {
        if (m_parts.monitor().isMonitoring())
            m_parts.monitor().checkThresholds(celsius);
    });
    connect(&m_parts.monitor(), &TemperatureMonitor::measureRequested, &boards, &BoardsFacet::requestTemperature);
    connect(&m_parts.monitor(), &TemperatureMonitor::switchOffRequested, &desk, &DeskFacet::toggleSwitch);
    connect(&m_parts.monitor(), &TemperatureMonitor::bannerChanged, this, &TemperatureFacet::bannerChanged);
    connect(&m_parts.boardWatcher(), &BoardWatcher::temperatureMeasured, this, &TemperatureFacet::temperatureMeasured);
}

double TemperatureFacet::measuredTemperature() const
{
    return m_parts.board().measuredTemperature();
}

bool TemperatureFacet::bannerVisible() const
{
    return m_parts.monitor().bannerVisible();
}

QString TemperatureFacet::bannerCaption() const
{
    return m_parts.monitor().bannerCaption();
}

void TemperatureFacet::hideBanner()
{
    m_parts.monitor().hideBanner();
}

void TemperatureFacet::applyTemperatureSettings()
{
    m_parts.monitor().applySettings();
}

} // namespace jdl
