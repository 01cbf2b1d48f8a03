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
                           const QString &programFolder, bool engineThread)
    : ConsoleParts(hid, dialogs, opener, ProgramFiles(programFolder), engineThread)
{
}

ConsoleParts::ConsoleParts(HidApi &hid, FileDialogs &dialogs, DocumentOpener &opener,
                           const ProgramFiles &files, bool engineThread)
    : m_files(files)
    , m_dialogs(dialogs)
    , m_engine(m_lamps)
    , m_driver(&m_engine)
    , m_flasher(m_lamps)
    , m_watcher(hid, [this] { return isSwitchedOn(); })
    , m_buttons(m_driver, m_faders, files.userDataFolder(), [this] { return isSwitchedOn(); }, dialogs, opener)
    , m_player(m_playerChoice, m_lamps)
    , m_monitor([this] { return temperatureSettings(); }, [this] { return isSwitchedOn(); }, monotonicMs)
    , m_sound(m_engine)
{
    m_engine.setSources(&m_flasher, &m_player);
    m_engine.addOutput(&m_watcher.output());
    QObject::connect(&m_faders, &FaderBank::levelsRefreshed, &m_faders, [this] {
        const ChannelFlasher::Levels levels = m_faders.channelLevels();
        m_engine.run([this, levels] { m_flasher.restartCountdowns(levels); });
    });
    QObject::connect(&m_buttons, &AnimationButtons::playerChoiceChanged, &m_buttons, [this] {
        const AnimationState &chosen = m_buttons.state();
        m_engine.run([this, animation = chosen.currentAnimation, table = chosen.animationLines] {
            m_playerChoice.currentAnimation = animation;
            m_playerChoice.animationLines = table;
        });
    });
    if (engineThread) {
        m_engine.startThread();
        // The device writers carry the engine's reports the last hop: real
        // time just under the engine when it got real time.
        const LampEngine::Scheduling engine = m_engine.scheduling();
        if (engine == LampEngine::Scheduling::RealtimeFifo || engine == LampEngine::Scheduling::RealtimeKit)
            hid.setWriterPriority(LampEngine::kRealtimePriority - 1);
    }
}

ConsoleParts::~ConsoleParts()
{
    // Before anything the engine runs on goes; the OLA input first, which
    // posts to the engine from its own thread.
    m_olaInput.stop();
    m_sound.stopSound();   // the capture's and the file's threads too
    m_engine.stopThread();
}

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
