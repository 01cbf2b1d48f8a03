/*
 * Passes numbered HID notifications on to the matching handler while attached. AttachHid opens
 * that gate before it connects, and hidEvent drops whatever arrives while the gate is closed.
 */
#include "device/hiddllinterface.h"

namespace jdl {

HidDllInterface::HidDllInterface(HidApi &hid, BoardHandlers &handlers)
    : m_hid(hid), m_handlers(handlers)
{
}

bool HidDllInterface::AttachHid()
{
    m_hookedWindow = this;
    // Hook before connecting: Connect reports the devices already present.
    m_attached = true;
    return m_hid.Connect(this);
}

bool HidDllInterface::DetachHid()
{
    // The flag is cleared only afterwards, so an event raised inside Disconnect still reaches its
    // handler.
    const bool result = m_hid.Disconnect();
    m_attached = false;
    return result;
}

void HidDllInterface::hidEvent(int code, int param)
{
    if (!m_attached)
        return;
    switch (code) {
    case HidPlugged:
        m_handlers.OnPlugged(param);
        break;
    case HidRemoved:
        m_handlers.OnUnplugged(param);
        break;
    case HidChanged:
        m_handlers.OnChanged();
        break;
    case HidReadWaiting:
        m_handlers.OnRead(param);
        break;
    default:
        break;
    }
}

} // namespace jdl
