#pragma once

// The subsystems behind the console's façade, for tests that drive or
// watch them below what the façade publishes (a flasher tick, the lamp
// driver's state, the board's decoded reports). Front ends never use this.

#include "animation/animationbuttons.h"
#include "animation/animationplayer.h"
#include "animation/sequenceplayer.h"
#include "backend/consolebackend.h"
#include "console/channelflasher.h"
#include "console/faderbank.h"
#include "console/lampbank.h"
#include "console/lampdriver.h"
#include "device/boardwatcher.h"
#include "device/usbboard.h"
#include "settings/settingsstore.h"
#include "temperature/temperaturemonitor.h"

namespace jdl::testing {

struct BackendInternals
{
    ConsoleBackend &backend;

    StatusPanels &panels() const { return backend.m_panels; }
    CoverSlide &cover() const { return backend.m_cover; }
    SettingsStore &settings() const { return *backend.m_settings; }
    FaderBank &faders() const { return *backend.m_faders; }
    LampBank &lamps() const { return *backend.m_lamps; }
    LampDriver &driver() const { return *backend.m_driver; }
    ChannelFlasher &flasher() const { return *backend.m_flasher; }
    AnimationButtons &buttons() const { return *backend.m_buttons; }
    AnimationPlayer &player() const { return *backend.m_player; }
    SequencePlayer &sequence() const { return backend.sequence(); }
    TemperatureMonitor &monitor() const { return *backend.m_monitor; }
    BoardWatcher &boardWatcher() const { return *backend.m_watcher; }
    UsbBoard &board() const { return backend.board(); }   // the USB board bound now
};

inline BackendInternals inside(ConsoleBackend &backend)
{
    return BackendInternals{backend};
}

} // namespace jdl::testing
