#include "device/boardwatcher.h"

#include "core/textfile.h"

#include <QByteArray>
#include <cstring>
#include <utility>

namespace jdl {

BoardWatcher::BoardWatcher(HidApi &hid, std::function<bool()> consoleOn, QObject *parent)
    : QObject(parent), m_hid(hid), m_consoleOn(std::move(consoleOn))
{
    bind(0);
}

BoardWatcher::~BoardWatcher()
{
    // The HID layer must not be left with a listener that is gone.
    if (m_attached)
        detach();
}

bool BoardWatcher::attach()
{
    // Listening before connecting: connecting reports the devices already present.
    m_attached = true;
    return m_hid.connectListener(this);
}

bool BoardWatcher::detach()
{
    const bool result = m_hid.disconnectListener();
    m_attached = false;
    return result;
}

void BoardWatcher::bind(int handle)
{
    std::unique_ptr<UsbBoard> previous = std::move(m_board);
    m_board = std::make_unique<UsbBoard>(m_hid, handle, m_consoleOn);
    m_boardRemoved = false;
    connect(m_board.get(), &UsbBoard::panelText, this, &BoardWatcher::panelText);
    connect(m_board.get(), &UsbBoard::temperatureMeasured, this, &BoardWatcher::temperatureMeasured);
    if (previous)
        emit boardBound(previous.get(), m_board.get());
}

void BoardWatcher::hidNotification(HidNotification notification, int handle)
{
    if (!m_attached)
        return;
    switch (notification) {
    case HidNotification::DevicePlugged:
        boardPlugged(handle);
        break;
    case HidNotification::DeviceRemoved:
        boardRemoved(handle);
        break;
    case HidNotification::DeviceListChanged:
        deviceListChanged();
        break;
    case HidNotification::ReportWaiting:
        // Only the bound board's reports are its own to decode.
        if (handle == m_board->handle())
            m_board->handleInputReport();
        break;
    }
}

bool BoardWatcher::isBoard(int handle)
{
    const int vendor = m_hid.vendorId(handle);
    const int product = m_hid.productId(handle);
    return product == kBoardProductId && vendor == kBoardVendorId;
}

QString BoardWatcher::nameBufferText() const
{
    // Up to the first zero; a buffer filled to the end has no zero at all.
    const void *zero = std::memchr(m_name, 0, sizeof m_name);
    const int length = zero ? int(static_cast<const char *>(zero) - m_name) : int(sizeof m_name);
    return decodeWindows1252(QByteArray(m_name, length));
}

void BoardWatcher::boardPlugged(int handle)
{
    std::memset(m_name, 0, sizeof m_name);
    if (!isBoard(handle))
        return;
    emit panelText(5, QStringLiteral("Carte détectée "));
    // The serial number goes into the same buffer, over the start of the
    // name: only the text up to its zero is shown.
    m_hid.productName(handle, m_name, kNameBufferSize);
    emit panelText(1, nameBufferText());
    m_hid.serialNumber(handle, m_name, kSerialSize);
    emit panelText(2, QStringLiteral(" ") + nameBufferText());
    if (handle != m_board->handle() || m_boardRemoved)
        bind(handle);
}

void BoardWatcher::boardRemoved(int handle)
{
    if (!isBoard(handle))
        return;
    emit panelText(1, QStringLiteral(" Connectez la carte (PIC18F4550)"));
    emit panelText(2, QStringLiteral("???"));
    emit panelText(5, QStringLiteral("Carte déconnectée "));
    if (handle == m_board->handle())
        m_boardRemoved = true;
}

void BoardWatcher::deviceListChanged()
{
    const int handle = m_hid.findDevice(kBoardVendorId, kBoardProductId);
    m_hid.setReadNotification(handle, true);
}

} // namespace jdl
