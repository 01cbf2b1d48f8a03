#include "device/boardprotocol.h"

#include "core/textnumbers.h"

#include <QTimer>
#include <cmath>
#include <utility>

namespace jdl {

BoardProtocol::BoardProtocol(HidApi &hid, std::function<bool()> systemOn,
                             std::function<int()> deviceHandle, QObject *parent)
    : QObject(parent), m_hid(hid), m_systemOn(std::move(systemOn)),
      m_deviceHandle(std::move(deviceHandle))
{
}

bool BoardProtocol::isOn() const
{
    return m_systemOn && m_systemOn();
}

void BoardProtocol::write()
{
    m_hid.WriteEx(kBoardVendorId, kBoardProductId, m_buffer.data());
}

void BoardProtocol::writeOutputs(unsigned char value)
{
    m_buffer[0] = 0;
    m_buffer[1] = CmdOutputs;
    m_buffer[2] = value;
    m_buffer[3] = value;
    write();
}

void BoardProtocol::envoi_usb(const QString &text)
{
    double value = 0.0;
    if (!parseLocaleNumber(text, &value))
        value = 0.0;
    envoi_usb(value);
}

void BoardProtocol::envoi_usb(double value)
{
    double whole = std::isnan(value) ? 0.0 : roundHalfEven(value);
    if (whole < 0.0)
        whole = 0.0;
    else if (whole > 255.0)
        whole = 255.0;
    writeOutputs(static_cast<unsigned char>(whole));
}

void BoardProtocol::writeLampTest(int value)
{
    writeOutputs(static_cast<unsigned char>(value < 0 ? 0 : value > 255 ? 255 : value));
}

void BoardProtocol::bt_version_Click()
{
    if (!isOn())
        return;
    m_pendingRequest = RequestVersion;
    m_freshLow = false;
    m_highAsked = false;
    m_buffer[0] = 0;
    m_buffer[1] = CmdVersion;
    m_buffer[2] = 0;
    write();
    OnRead(m_deviceHandle ? m_deviceHandle() : 0);
}

void BoardProtocol::Command1_Click()
{
    if (!isOn())
        return;
    m_pendingRequest = RequestTemperature;
    m_freshLow = false;
    m_highAsked = false;
    m_buffer[0] = 0;
    m_buffer[1] = CmdTemperatureLow;
    m_buffer[2] = 0;
    write();
    // Each request sends its second report one second after its first; the
    // replies meanwhile come through OnRead from the notifications.
    ++m_temperatureWaits;
    QTimer::singleShot(kTemperatureWaitMs, Qt::PreciseTimer, this,
                       [this] { sendTemperatureHigh(); });
}

void BoardProtocol::sendTemperatureHigh()
{
    --m_temperatureWaits;
    if (!isOn())
        return;
    m_buffer[0] = 0;
    m_buffer[1] = CmdTemperatureHigh;
    m_buffer[2] = 0;
    m_highAsked = true;   // before the write: a reply may come at once
    write();
}

void BoardProtocol::OnRead(int handle)
{
    m_hid.Read(handle, m_buffer.data());
    const unsigned char code = m_buffer[1];
    const unsigned char data = m_buffer[2];

    if (m_pendingRequest == RequestVersion)
        emit panelText(3, QStringLiteral("Version PIC : ") + QString::number(data) + QStringLiteral(".0"));
    if (code == CmdTemperatureLow && m_pendingRequest == RequestTemperature) {
        m_temperatureLow = data;
        m_freshLow = true;
    }
    bool completed = false;
    if (code == CmdTemperatureHigh && m_pendingRequest == RequestTemperature) {
        // Tenths of a degree, 16 bits unsigned.
        const double t = (m_temperatureLow + 256 * data) / 10.0;
        emit panelText(6, QStringLiteral("T: ") + formatNumber(t) + QStringLiteral("°C"));
        m_measuredTemperature = t;
        // Only both replies of the request under way make a measurement;
        // a high byte paired with an older low byte is shown, not judged.
        completed = m_freshLow && m_highAsked;
        if (completed) {
            m_freshLow = false;
            m_highAsked = false;
        }
    }
    if (completed)
        emit temperatureMeasured(m_measuredTemperature);
    emit readDone(m_measuredTemperature);
}

} // namespace jdl
