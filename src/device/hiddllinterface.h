#pragma once

#include "device/hidinterface.h"

namespace jdl {

// The main window's handlers of the HID notifications.
class BoardHandlers
{
public:
    virtual ~BoardHandlers() = default;
    virtual void OnPlugged(int handle) = 0;
    virtual void OnUnplugged(int handle) = 0;
    virtual void OnChanged() = 0;
    virtual void OnRead(int handle) = 0;
};

// Binds the console to the HID library (module HIDDLLInterface). While
// attached it is the window the library notifies, and it turns each
// notification into a call of the matching handler.
//
// Notifications reach the handlers only while attached: a notification the
// library had already queued when DetachHid ran is dropped, as the restored
// window procedure would have ignored it.
class HidDllInterface : public HidEventTarget
{
public:
    HidDllInterface(HidApi &hid, BoardHandlers &handlers);

    // Connects the library to this window. Returns Connect's result.
    bool AttachHid();
    // Disconnects the library. A second call, or a call before any
    // AttachHid, is harmless. Returns Disconnect's result.
    bool DetachHid();

    bool attached() const { return m_attached; }
    // The window last bound by AttachHid (kept after DetachHid), or null.
    HidEventTarget *hookedWindow() const { return m_hookedWindow; }

    // HidWindowProc's dispatch: 1 OnPlugged(param), 2 OnUnplugged(param),
    // 3 OnChanged(), 4 OnRead(param); any other code dispatches nothing.
    void hidEvent(int code, int param) override;

private:
    HidApi &m_hid;
    BoardHandlers &m_handlers;
    HidEventTarget *m_hookedWindow = nullptr;
    bool m_attached = false;
};

} // namespace jdl
