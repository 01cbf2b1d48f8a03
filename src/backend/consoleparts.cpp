#include "backend/consoleparts.h"

#include <QElapsedTimer>

#include <utility>

namespace jdl {

namespace {

qint64 monotonicMs()
{
    static QElapsedTimer clock = [] { QElapsedTimer t; t.start(); return t; }();
    // Starts above 0, so a deadline of 0 has always passed.
    return clock.elapsed() + 1;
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

void ConsoleParts::answerConsoleQueries(std::function<bool()> switchedOn,
                                        std::function<TemperatureSettings()> temperatureSettings)
{
    m_switchedOn = std::move(switchedOn);
    m_temperatureSettings = std::move(temperatureSettings);
}

void ConsoleParts::stopAnsweringConsoleQueries()
{
    m_switchedOn = nullptr;
    m_temperatureSettings = nullptr;
}

bool ConsoleParts::isSwitchedOn() const
{
    return m_switchedOn && m_switchedOn();
}

TemperatureSettings ConsoleParts::temperatureSettings() const
{
    return m_temperatureSettings ? m_temperatureSettings() : TemperatureSettings{};
}

} // namespace jdl
