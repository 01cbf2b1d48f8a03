#pragma once

#include "device/hidinterface.h"
#include "device/lampoutput.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <functional>
#include <mutex>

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
// lamp test does while the console is off, and reads nothing. A board bound
// to a device writes to that device only, whatever else shows the ids.
//
// Replies are not trusted: an input report is taken only as the answer to
// the request waiting for it, when it is at least kMinReplyLength bytes long
// (report number, command, data) and byte 1 holds the command that request
// sent: VersionCommand for the version request, TemperatureLowCommand then
// TemperatureHighCommand (this one only once its report has gone) for the
// temperature request, each once. Any other report (unasked, repeated,
// short, of another command, or of a request replaced by a newer one) is
// ignored, leaves the buffer as it was, and is counted. A request with no
// complete answer kReplyTimeoutMs after its last report says so in its
// panel instead of showing an old or made-up value.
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
    // How long a request waits for its answer after its last report.
    static constexpr int kReplyTimeoutMs = 1500;
    // Report number, command answered, data byte.
    static constexpr int kMinReplyLength = 3;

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
    // reads a reply already waiting at once; a later reply comes through
    // handleInputReport. Its answer shows "Version PIC : n.0" in panel 3;
    // none within kReplyTimeoutMs shows "Version PIC : pas de réponse".
    void requestFirmwareVersion();
    // "Température": with the console on, sends TemperatureLowCommand, then
    // one second later TemperatureHighCommand, built in the buffer as it
    // then stands (bytes 0 to 2 only). Replies arriving meanwhile are
    // handled as they come. If the console is off when the second is over,
    // the second report is not sent: the link to the board has been released,
    // and the request is dropped without a word. Both answers within
    // kReplyTimeoutMs of the second report show "T: t°C" in panel 6;
    // otherwise panel 6 shows "T: pas de réponse".
    void requestTemperature();

    // An input report of this board is waiting: read it and, if it answers
    // the request waiting, take it into the buffer and decode it. Emits
    // reportDecoded(measuredTemperature()) after every report read, taken or
    // ignored, and temperatureMeasured(t) when the report completes a
    // measurement.
    void handleInputReport();

    // Waits at most timeoutMs for the reports sent so far to be written.
    bool flushWrites(int timeoutMs) { return m_hid.flushWrites(timeoutMs); }

    const ReportBuffer &reportBuffer() const { return m_buffer; }
    int pendingRequest() const { return m_pendingRequest; }
    double measuredTemperature() const { return m_measuredTemperature; }
    // Temperature requests whose second report is still to come.
    int temperatureWaits() const { return m_temperatureWaits; }
    // A request is waiting for its answer.
    bool awaitingReply() const { return m_awaiting != Awaiting::Nothing; }
    // Input reports read and ignored: not the answer to the request waiting.
    quint64 ignoredReports() const { return m_ignoredReports; }

signals:
    void panelText(int panel, const QString &text);
    // Sent after every input report read, taken or ignored.
    void reportDecoded(double measuredTemperature);
    // A measurement is complete: the current temperature request has had
    // its reply to TemperatureLowCommand and its reply to
    // TemperatureHighCommand (after that report was sent). Sent once per
    // request, after panel 6 shows celsius.
    void temperatureMeasured(double celsius);

private:
    enum class Awaiting { Nothing, Version, Temperature };

    bool isOn() const;
    int target() const;
    void sendRequest(Command command);
    void write();
    void beginRequest(Awaiting what);
    void finishRequest();
    void sendTemperatureHigh(quint64 request);
    bool takeReply(const ReportBuffer &report, int length);
    void storeReply(const ReportBuffer &report, int length);
    void replyMissing();

    HidApi &m_hid;
    const int m_handle;
    std::function<bool()> m_consoleOn;
    // Patterns come from the lamp engine's thread, requests and replies
    // from the GUI's: each report is built and handed over, and each reply
    // taken in, under this lock, so the buffer's bytes are the same as if
    // they had come one after the other.
    mutable std::mutex m_bufferMutex;
    ReportBuffer m_buffer{};
    int m_pendingRequest = VersionRequest;   // before any request: version
    unsigned char m_temperatureLow = 0;
    double m_measuredTemperature = 0.0;
    int m_temperatureWaits = 0;
    // The request waiting for its answer, numbered so that the second
    // report of a replaced temperature request is told apart.
    Awaiting m_awaiting = Awaiting::Nothing;
    quint64 m_request = 0;
    QTimer m_replyDeadline;
    // Progress of the temperature request waiting.
    bool m_lowReceived = false;
    bool m_highSent = false;
    bool m_highReceived = false;
    unsigned char m_temperatureHigh = 0;
    quint64 m_ignoredReports = 0;
};

} // namespace jdl
