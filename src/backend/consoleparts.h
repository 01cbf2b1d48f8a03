#pragma once

#include "core/programfolder.h"

#include "animation/animationbuttons.h"
#include "animation/animationplayer.h"
#include "animation/sequenceplayer.h"
#include "backend/coverslide.h"
#include "backend/soundlink.h"
#include "backend/statuspanels.h"
#include "console/channelflasher.h"
#include "console/faderbank.h"
#include "console/lampbank.h"
#include "console/lampdriver.h"
#include "console/lampengine.h"
#include "device/boardwatcher.h"
#include "device/usbboard.h"
#include "ola/olainput.h"
#include "ola/olaoutput.h"
#include "settings/settingsstore.h"
#include "temperature/temperaturemonitor.h"

#include <QString>
#include <functional>

namespace jdl {

class DocumentOpener;
class FileDialogs;
class HidApi;

// The subsystems behind the console's façade, built from the HID layer, the
// platform seams (file dialogs, "open" action) and the program folder: the
// status panels, the cover, the settings, the faders, the lamps, the lamp
// driver, the channel flasher, the board watcher and its board, the
// animation buttons and their sequence player, the animation player and the
// temperature monitor. They are built here and nothing more: ConsoleBackend
// wires them together and drives them. The executable and the tests build
// the parts, then the façade on them; the views never see them.
//
// One exception: the lamp engine and what it owns are wired here, since the
// engine's thread must never see a source or an output die under it. The
// engine runs the channel flasher and the animation player (on its own copy
// of the chosen animation and table, kept up to date from the buttons),
// restarts the flasher's countdowns at each level refresh of the faders, and
// hands every pattern to the boards' output (every board in mirror; the
// watcher changes its boards under that output's own lock). With engineThread the
// engine runs on its own thread from construction; without, it is manual
// (tests drive its clock through engine().advanceTo()).
class ConsoleParts
{
public:
    // Everything in one program folder.
    ConsoleParts(HidApi &hid, FileDialogs &dialogs, DocumentOpener &opener, const QString &programFolder,
                 bool engineThread = true);
    // The settings, the user's data and the shipped pictures where files says.
    ConsoleParts(HidApi &hid, FileDialogs &dialogs, DocumentOpener &opener, const ProgramFiles &files,
                 bool engineThread = true);
    ~ConsoleParts();

    ConsoleParts(const ConsoleParts &) = delete;
    ConsoleParts &operator=(const ConsoleParts &) = delete;

    // The user's animations, sequences and cycles.
    QString programFolder() const { return m_files.userDataFolder(); }
    // Where each file is (settings, user's data, shipped pictures).
    const ProgramFiles &files() const { return m_files; }
    // The platform's file dialogs (the sound file is asked through them too).
    FileDialogs &fileDialogs() { return m_dialogs; }

    StatusPanels &panels() { return m_panels; }
    CoverSlide &cover() { return m_cover; }
    SettingsStore &settings() { return m_settings; }
    FaderBank &faders() { return m_faders; }
    LampBank &lamps() { return m_lamps; }
    LampEngine &engine() { return m_engine; }
    LampDriver &driver() { return m_driver; }
    ChannelFlasher &flasher() { return m_flasher; }
    BoardWatcher &boardWatcher() { return m_watcher; }
    UsbBoard &board() { return m_watcher.board(); }   // the main USB board now
    AnimationButtons &buttons() { return m_buttons; }
    SequencePlayer &sequence() { return m_buttons.sequencePlayer(); }
    AnimationPlayer &player() { return m_player; }
    TemperatureMonitor &monitor() { return m_monitor; }
    // The sound to light: capture or file, analysis, modes, on the engine.
    SoundLink &sound() { return m_sound; }
    // DMX through OLA, idle until the façade starts them; the output joins
    // the engine's outputs when first started (absent while stopped).
    OlaOutput &olaOutput() { return m_olaOutput; }
    OlaInput &olaInput() { return m_olaInput; }

    // What the board watcher, the animation buttons and the temperature
    // monitor ask of the console they serve, at the moment of use: whether
    // the master switch is on. The façade answers while it lives; unanswered,
    // the switch reads off. (The monitor's settings come from the settings
    // store here, read at each use.)
    void answerSwitchQueries(std::function<bool()> switchedOn);
    void stopAnsweringSwitchQueries();

private:
    bool isSwitchedOn() const;
    TemperatureSettings temperatureSettings() const;

    ProgramFiles m_files;
    FileDialogs &m_dialogs;
    std::function<bool()> m_switchedOn;

    StatusPanels m_panels;
    CoverSlide m_cover;
    SettingsStore m_settings;
    FaderBank m_faders;
    LampBank m_lamps;                 // the engine's
    LampEngine m_engine;
    LampDriver m_driver;
    ChannelFlasher m_flasher;         // the engine's
    BoardWatcher m_watcher;
    AnimationButtons m_buttons;
    AnimationState m_playerChoice;    // the engine's copy of what the player plays
    AnimationPlayer m_player;         // the engine's
    TemperatureMonitor m_monitor;
    OlaOutput m_olaOutput;            // one of the engine's outputs once started
    OlaInput m_olaInput;              // holds patterns on the engine from its thread
    SoundLink m_sound;                // drives the engine from the sound's threads
};

} // namespace jdl
