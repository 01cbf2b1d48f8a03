#include "backend/consoleparts.h"

#include "core/steadyclock.h"

#include <utility>

namespace jdl {

namespace {

// The steady clock counts from the machine's start, so a deadline of 0 has
// always passed.
qint64 monotonicMs()
{
    return steadyClockNs() / 1000000;
}

} // namespace

ConsoleParts::ConsoleParts(HidApi &hid, FileDialogs &dialogs, DocumentOpener &opener,
                           const QString &programFolder)
    : m_programFolder(programFolder)
    , m_flasher(m_faders, m_lamps)
    , m_watcher(hid, [this] { return isSwitchedOn(); })
    , m_buttons(m_driver, m_faders, programFolder, [this] { return isSwitchedOn(); }, dialogs, opener)
    , m_player(m_buttons.state(), m_lamps)
    , m_monitor([this] { return temperatureSettings(); }, [this] { return isSwitchedOn(); }, monotonicMs)
{
}

ConsoleParts::~ConsoleParts() = default;

void ConsoleParts::answerSwitchQueries(std::function<bool()> switchedOn)
{
    m_switchedOn = std::move(switchedOn);
}

void ConsoleParts::stopAnsweringSwitchQueries()
{
    m_switchedOn = nullptr;
}

bool ConsoleParts::isSwitchedOn() const
{
    return m_switchedOn && m_switchedOn();
}

TemperatureSettings ConsoleParts::temperatureSettings() const
{
    const SettingsStore &s = m_settings;
    return TemperatureSettings{s.autoMeasure(), s.intervalEntry(), s.alarmEnabled(),
                               s.alarmTemperature(), s.stopEnabled(), s.stopTemperature()};
}

} // namespace jdl
