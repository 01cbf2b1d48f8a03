#include "device/usbboard.h"
#include "core/statuspanel.h"

#include "core/textfile.h"
#include "core/textnumbers.h"

#include <QByteArray>
#include <algorithm>
#include <QTimer>
#include <cstring>
#include <utility>

namespace jdl {

UsbBoard::UsbBoard(HidApi &hid, int handle, std::function<bool()> consoleOn, QObject *parent)
    : QObject(parent), m_hid(hid), m_handle(handle), m_consoleOn(std::move(consoleOn))
{
    m_replyDeadline.setSingleShot(true);
    m_replyDeadline.setInterval(kReplyTimeoutMs);
    connect(&m_replyDeadline, &QTimer::timeout, this, &UsbBoard::replyMissing);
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
    std::lock_guard<std::mutex> lock(m_bufferMutex);
    m_buffer[0] = 0;
    m_buffer[1] = OutputsCommand;
    m_buffer[2] = pattern;
    m_buffer[3] = pattern;
    write();
}

void UsbBoard::sendRequest(Command command)
{
    std::lock_guard<std::mutex> lock(m_bufferMutex);
    m_buffer[0] = 0;
    m_buffer[1] = command;
    m_buffer[2] = 0;
    write();
}

void UsbBoard::beginRequest(Awaiting what)
{
    ++m_request;
    m_awaiting = what;
    m_lowReceived = false;
    m_highSent = false;
    m_highReceived = false;
    m_replyDeadline.stop();
}

void UsbBoard::finishRequest()
{
    m_awaiting = Awaiting::Nothing;
    m_replyDeadline.stop();
}

void UsbBoard::requestFirmwareVersion()
{
    if (!isOn())
        return;
    m_pendingRequest = VersionRequest;
    beginRequest(Awaiting::Version);
    sendRequest(VersionCommand);
    m_replyDeadline.start();
    handleInputReport();
}

void UsbBoard::requestTemperature()
{
    if (!isOn())
        return;
    m_pendingRequest = TemperatureRequest;
    beginRequest(Awaiting::Temperature);
    sendRequest(TemperatureLowCommand);
    // Each request sends its second report one second after its first; the
    // replies meanwhile come through handleInputReport from the notifications.
    ++m_temperatureWaits;
    const quint64 request = m_request;
    QTimer::singleShot(kTemperatureWaitMs, Qt::PreciseTimer, this,
                       [this, request] { sendTemperatureHigh(request); });
}

void UsbBoard::sendTemperatureHigh(quint64 request)
{
    --m_temperatureWaits;
    const bool current = request == m_request && m_awaiting == Awaiting::Temperature;
    if (!isOn()) {
        if (current)
            finishRequest();
        return;
    }
    if (current)
        m_highSent = true;   // before the write: a reply may come at once
    sendRequest(TemperatureHighCommand);
    if (current)
        m_replyDeadline.start();
}

void UsbBoard::replyMissing()
{
    const Awaiting missing = m_awaiting;
    finishRequest();
    if (!isOn())
        return;   // switched off meanwhile: nobody is waiting for it any more
    if (missing == Awaiting::Version)
        emit panelText(statuspanel::kFirmware, QStringLiteral("Version PIC : pas de réponse"));
    else if (missing == Awaiting::Temperature)
        emit panelText(statuspanel::kMessages, QStringLiteral("T: pas de réponse"));
}

void UsbBoard::handleInputReport()
{
    ReportBuffer report;   // a short report fills only its own bytes
    {
        std::lock_guard<std::mutex> lock(m_bufferMutex);
        report = m_buffer;
    }
    const int length = m_hid.readReport(m_handle, report.data());
    if (length < 0)
        return;   // nothing was waiting
    if (!takeReply(report, length))
        ++m_ignoredReports;
    emit reportDecoded(m_measuredTemperature);
}

bool UsbBoard::takeReply(const ReportBuffer &report, int length)
{
    if (length < kMinReplyLength)
        return false;
    const unsigned char command = report[1];
    const unsigned char data = report[2];
    switch (m_awaiting) {
    case Awaiting::Nothing:
        return false;
    case Awaiting::Version:
        if (command != VersionCommand)
            return false;
        storeReply(report, length);
        finishRequest();
        emit panelText(statuspanel::kFirmware, QStringLiteral("Version PIC : ") + QString::number(data) + QStringLiteral(".0"));
        return true;
    case Awaiting::Temperature:
        if (command == TemperatureLowCommand && !m_lowReceived) {
            m_temperatureLow = data;
            m_lowReceived = true;
        } else if (command == TemperatureHighCommand && m_highSent && !m_highReceived) {
            m_temperatureHigh = data;
            m_highReceived = true;
        } else {
            return false;
        }
        storeReply(report, length);
        if (m_lowReceived && m_highReceived) {
            // Tenths of a degree, 16 bits unsigned.
            const double t = (m_temperatureLow + 256 * m_temperatureHigh) / 10.0;
            finishRequest();
            emit panelText(statuspanel::kMessages, QStringLiteral("T: ") + formatNumber(t) + QStringLiteral("°C"));
            m_measuredTemperature = t;
            emit temperatureMeasured(t);
        }
        return true;
    }
    return false;
}

void UsbBoard::storeReply(const ReportBuffer &report, int length)
{
    // Only the bytes the reply carries: a pattern the engine wrote since the
    // copy was taken keeps its bytes.
    std::lock_guard<std::mutex> lock(m_bufferMutex);
    const int n = std::min(length, kReportBufferSize);
    for (int i = 0; i < n; ++i)
        m_buffer[static_cast<size_t>(i)] = report[static_cast<size_t>(i)];
}

} // namespace jdl
