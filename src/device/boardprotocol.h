#pragma once

#include "device/hidinterface.h"

#include <QObject>
#include <QString>
#include <array>
#include <functional>

namespace jdl {

// The reports exchanged with the board. Every output report is built in
// ReportBuffer and every input report is read into it; nothing clears it
// between uses, so bytes a request does not write keep what the buffer last
// held.
//
// Output report: byte 0 report number (0), byte 1 command code, byte 2 the
// argument (the lamp pattern for CmdOutputs, 0 otherwise), byte 3 the
// pattern again for CmdOutputs only. Input report: byte 1 the code answered,
// byte 2 the data byte.
class BoardProtocol : public QObject
{
    Q_OBJECT
public:
    enum Command : unsigned char {
        CmdOutputs = 1,
        CmdVersion = 2,
        CmdTemperatureLow = 3,
        CmdTemperatureHigh = 4,
    };
    // Which request the next input reports answer.
    enum Request : int { RequestVersion = 0, RequestTemperature = 1 };

    using ReportBuffer = std::array<unsigned char, kReportBufferSize>;

    // Delay between the two reports of a temperature request.
    static constexpr int kTemperatureWaitMs = 1000;

    // systemOn tells whether the console is switched on; deviceHandle gives
    // the board's handle (0 before the board was first reported).
    BoardProtocol(HidApi &hid, std::function<bool()> systemOn,
                  std::function<int()> deviceHandle, QObject *parent = nullptr);

    // Sends the lamp pattern given as text, written the way the user's
    // locale writes numbers ("127,5" in French). A text that is not a number
    // counts as 0.
    void envoi_usb(const QString &text);
    // Sends the lamp pattern: rounded half to even, then clamped to 0..255
    // (below 0 sends 0, above 255 sends 255, NaN sends 0). Allocates nothing.
    void envoi_usb(double value);
    // The lamp test's own report: the same layout as envoi_usb, value
    // clamped to 0..255.
    void writeLampTest(int value);

    // "Version PIC": with the console on, asks for the firmware version and
    // reads the reply at once (OnRead(DeviceHandle)).
    void bt_version_Click();
    // "Température": with the console on, sends CmdTemperatureLow, then one
    // second later CmdTemperatureHigh, built in the buffer as it then stands
    // (bytes 0 to 2 only). Replies arriving meanwhile are handled as they
    // come. If the console is off when the second is over, the second
    // report is not sent: the link to the board has been released.
    void Command1_Click();

    // An input report is waiting: read it into the buffer and decode it.
    // Emits readDone(measuredTemperature()) at the end of every call, and
    // temperatureMeasured(t) when the report completes a measurement.
    void OnRead(int handle);

    const ReportBuffer &reportBuffer() const { return m_buffer; }
    int pendingRequest() const { return m_pendingRequest; }
    double measuredTemperature() const { return m_measuredTemperature; }
    // Temperature requests whose second report is still to come.
    int temperatureWaits() const { return m_temperatureWaits; }

signals:
    void panelText(int panel, const QString &text);
    // Sent after every input report has been decoded.
    void readDone(double measuredTemperature);
    // A measurement is complete: the current temperature request has had
    // its reply to CmdTemperatureLow and then its reply to
    // CmdTemperatureHigh (after that report was sent). Sent once per
    // request, after panel 6 shows celsius; the monitor runs its threshold
    // check on it while monitoring is validated. A reply to
    // CmdTemperatureHigh without a fresh low byte is shown but completes
    // nothing.
    void temperatureMeasured(double celsius);

private:
    bool isOn() const;
    void writeOutputs(unsigned char value);
    void write();
    void sendTemperatureHigh();

    HidApi &m_hid;
    std::function<bool()> m_systemOn;
    std::function<int()> m_deviceHandle;
    ReportBuffer m_buffer{};
    int m_pendingRequest = RequestVersion;   // unset counts as 0
    unsigned char m_temperatureLow = 0;
    double m_measuredTemperature = 0.0;      // unset counts as 0
    int m_temperatureWaits = 0;
    // Progress of the current temperature request: its low byte has come,
    // its CmdTemperatureHigh report has been sent. Both are cleared by every
    // new request and once the measurement completes.
    bool m_freshLow = false;
    bool m_highAsked = false;
};

} // namespace jdl
