#include "device/boardlink.h"

#include "core/textfile.h"

#include <QByteArray>
#include <cstring>

namespace jdl {

BoardLink::BoardLink(HidApi &hid, QObject *parent) : QObject(parent), m_hid(hid) {}

bool BoardLink::isBoard(int handle)
{
    const int vendor = m_hid.GetVendorID(handle);
    const int product = m_hid.GetProductID(handle);
    return product == kBoardProductId && vendor == kBoardVendorId;
}

QString BoardLink::bufferText() const
{
    // Up to the first zero; a buffer filled to the end has no zero at all.
    const void *zero = std::memchr(m_name, 0, sizeof m_name);
    const int length = zero ? int(static_cast<const char *>(zero) - m_name) : int(sizeof m_name);
    return decodeWindows1252(QByteArray(m_name, length));
}

void BoardLink::OnPlugged(int handle)
{
    std::memset(m_name, 0, sizeof m_name);
    if (!isBoard(handle))
        return;
    emit panelText(5, QStringLiteral("Carte détectée "));
    // The serial number goes into the same buffer, over the start of the
    // name: only the text up to its zero is shown.
    m_hid.GetProductName(handle, m_name, kNameBufferSize);
    emit panelText(1, bufferText());
    m_hid.GetSerialNumber(handle, m_name, kSerialSize);
    emit panelText(2, QStringLiteral(" ") + bufferText());
    m_deviceHandle = handle;
}

void BoardLink::OnUnplugged(int handle)
{
    if (!isBoard(handle))
        return;
    emit panelText(1, QStringLiteral(" Connectez la carte (PIC18F4550)"));
    emit panelText(2, QStringLiteral("???"));
    emit panelText(5, QStringLiteral("Carte déconnectée "));
}

void BoardLink::OnChanged()
{
    const int handle = m_hid.GetHandle(kBoardVendorId, kBoardProductId);
    m_hid.SetReadNotify(handle, true);
}

} // namespace jdl
