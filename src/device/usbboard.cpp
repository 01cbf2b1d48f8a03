#include "device/usbboard.h"

#include "core/textfile.h"
#include "core/textnumbers.h"

#include <QByteArray>
#include <QTimer>
#include <cstring>
#include <utility>

namespace jdl {

UsbBoard::UsbBoard(HidApi &hid, int handle, std::function<bool()> consoleOn, QObject *parent)
    : QObject(parent), m_hid(hid), m_handle(handle), m_consoleOn(std::move(consoleOn))
{
}

bool UsbBoard::isOn() const
{
    return m_consoleOn && m_consoleOn();
}

int UsbBoard::target() const
{
    return m_handle ? m_handle : m_hid.findDevice(kBoardVendorId, kBoardProductId);
}

bool UsbBoard::isPresent() const
{
    const int handle = target();
    return handle != 0 && m_hid.vendorId(handle) == kBoardVendorId
        && m_hid.productId(handle) == kBoardProductId;
}

QString UsbBoard::name() const
{
    char text[17] = {};   // the longest product name the status bar shows, and its zero
    const int handle = target();
    if (handle && m_hid.productName(handle, text, int(sizeof text)) && text[0])
        return decodeWindows1252(QByteArray(text, int(std::strlen(text))));
    return QStringLiteral("Carte USB");
}

void UsbBoard::write()
{
    m_hid.write(target(), m_buffer.data());
}

void UsbBoard::sendPattern(quint8 pattern)
{
    m_buffer[0] = 0;
    m_buffer[1] = OutputsCommand;
    m_buffer[2] = pattern;
    m_buffer[3] = pattern;
    write();
}

void UsbBoard::sendRequest(Command command)
{
    m_buffer[0] = 0;
    m_buffer[1] = command;
    m_buffer[2] = 0;
    write();
}

void UsbBoard::requestFirmwareVersion()
{
    if (!isOn())
        return;
    m_pendingRequest = VersionRequest;
    m_freshLow = false;
    m_highAsked = false;
    sendRequest(VersionCommand);
    handleInputReport();
}

void UsbBoard::requestTemperature()
{
    if (!isOn())
        return;
    m_pendingRequest = TemperatureRequest;
    m_freshLow = false;
    m_highAsked = false;
    sendRequest(TemperatureLowCommand);
    // Each request sends its second report one second after its first; the
    // replies meanwhile come through handleInputReport from the notifications.
    ++m_temperatureWaits;
    QTimer::singleShot(kTemperatureWaitMs, Qt::PreciseTimer, this,
                       [this] { sendTemperatureHigh(); });
}

void UsbBoard::sendTemperatureHigh()
{
    --m_temperatureWaits;
    if (!isOn())
        return;
    m_highAsked = true;   // before the write: a reply may come at once
    sendRequest(TemperatureHighCommand);
}

void UsbBoard::handleInputReport()
{
    m_hid.read(m_handle, m_buffer.data());
    const unsigned char command = m_buffer[1];
    const unsigned char data = m_buffer[2];

    if (m_pendingRequest == VersionRequest)
        emit panelText(3, QStringLiteral("Version PIC : ") + QString::number(data) + QStringLiteral(".0"));
    if (command == TemperatureLowCommand && m_pendingRequest == TemperatureRequest) {
        m_temperatureLow = data;
        m_freshLow = true;
    }
    bool completed = false;
    if (command == TemperatureHighCommand && m_pendingRequest == TemperatureRequest) {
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
    emit reportDecoded(m_measuredTemperature);
}

} // namespace jdl
