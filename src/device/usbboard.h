#pragma once

#include "device/hidinterface.h"
#include "device/lampoutput.h"

#include <QObject>
#include <QString>
#include <array>
#include <functional>

namespace jdl {

// One light-show board on USB, bound to the handle of the device the HID
// layer opened for it. It builds every report to its board and reads every
// report from it in one 10-byte buffer of its own; nothing clears that
// buffer between uses, so bytes a request does not write keep what the
// buffer last held.
//
// Output report: byte 0 report number (0), byte 1 command, byte 2 the
// argument (the lamp pattern for OutputsCommand, 0 otherwise), byte 3 the
// pattern again for OutputsCommand only. Input report: byte 1 the command
// answered, byte 2 the data byte.
//
// A board bound to no device (handle 0: the console has not been told of a
// board yet) sends to the first present device with the board's ids, as the
// lamp test does while the console is off, and reads nothing.
class UsbBoard : public QObject, public LampOutput
{
    Q_OBJECT
public:
    enum Command : unsigned char {
        OutputsCommand = 1,
        VersionCommand = 2,
        TemperatureLowCommand = 3,
        TemperatureHighCommand = 4,
    };
    // Which request the next input reports answer.
    enum Request : int { VersionRequest = 0, TemperatureRequest = 1 };

    using ReportBuffer = std::array<unsigned char, kReportBufferSize>;

    // Delay between the two reports of a temperature request.
    static constexpr int kTemperatureWaitMs = 1000;

    // consoleOn tells whether the console is switched on.
    UsbBoard(HidApi &hid, int handle, std::function<bool()> consoleOn, QObject *parent = nullptr);

    // The device this board is bound to, 0 for none.
    int handle() const { return m_handle; }

    // Sends the lamp pattern: byte 2 and byte 3 both hold it.
    void sendPattern(quint8 pattern) override;
    // A device with the board's ids is there to write to.
    bool isPresent() const override;
    // The product name the board reports, "Carte USB" when it has none.
    QString name() const override;

    // "Version PIC": with the console on, asks for the firmware version and
    // reads the reply at once. With no reply waiting, panel 3 shows byte 2
    // of the request itself: "Version PIC : 0.0".
    void requestFirmwareVersion();
    // "Température": with the console on, sends TemperatureLowCommand, then
    // one second later TemperatureHighCommand, built in the buffer as it
    // then stands (bytes 0 to 2 only). Replies arriving meanwhile are
    // handled as they come. If the console is off when the second is over,
    // the second report is not sent: the link to the board has been released.
    void requestTemperature();

    // An input report of this board is waiting: read it into the buffer and
    // decode it. Emits reportDecoded(measuredTemperature()) at the end of
    // every call, and temperatureMeasured(t) when the report completes a
    // measurement.
    void handleInputReport();

    const ReportBuffer &reportBuffer() const { return m_buffer; }
    int pendingRequest() const { return m_pendingRequest; }
    double measuredTemperature() const { return m_measuredTemperature; }
    // Temperature requests whose second report is still to come.
    int temperatureWaits() const { return m_temperatureWaits; }

signals:
    void panelText(int panel, const QString &text);
    // Sent after every input report has been decoded.
    void reportDecoded(double measuredTemperature);
    // A measurement is complete: the current temperature request has had
    // its reply to TemperatureLowCommand and then its reply to
    // TemperatureHighCommand (after that report was sent). Sent once per
    // request, after panel 6 shows celsius. A reply to
    // TemperatureHighCommand without a fresh low byte is shown but
    // completes nothing.
    void temperatureMeasured(double celsius);

private:
    bool isOn() const;
    int target() const;
    void sendRequest(Command command);
    void write();
    void sendTemperatureHigh();

    HidApi &m_hid;
    const int m_handle;
    std::function<bool()> m_consoleOn;
    ReportBuffer m_buffer{};
    int m_pendingRequest = VersionRequest;   // before any request: version
    unsigned char m_temperatureLow = 0;
    double m_measuredTemperature = 0.0;
    int m_temperatureWaits = 0;
    // Progress of the current temperature request: its low byte has come,
    // its TemperatureHighCommand report has been sent. Both are cleared by
    // every new request and once the measurement completes.
    bool m_freshLow = false;
    bool m_highAsked = false;
};

} // namespace jdl
