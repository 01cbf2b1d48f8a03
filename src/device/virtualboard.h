#pragma once

#include "core/realtimescheduling.h"
#include "device/hidbackend.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace jdl {

class DeviceWriter;

// A simulated light-show board, for working without the hardware and for
// tests. It answers to the board's ids and protocol and receives its output
// reports through a DeviceWriter, the same path as a real board. Its writes
// take no time unless it is told to stall (setWriteDelay): it then tells the
// writer's attempt that the report would wait, and the writer's thread
// takes it, stall included; otherwise the report is received on the
// caller's thread, as a device that can be written without waiting is.
//
// Every output report is logged with the time it arrived (steady clock,
// nanoseconds). Read enabled, it replies to command 2 with {0, 2, version},
// to command 3 with {0, 3, low byte} and to command 4 with {0, 4, high byte}
// of the temperature (tenths of a degree, 16-bit two's complement); input
// reports are 9 bytes long. Command 1 gets no reply.
//
// All accessors are thread-safe. outputReceived and inputReport are emitted
// from the thread that wrote the report (the writer's, or the caller's of
// write()): connect to them queued (the default between
// threads), and never call unplug() or destroy the board from a direct
// connection to them.
class VirtualBoard : public HidBackend
{
    Q_OBJECT
public:
    static constexpr int kMaxProductNameLength = 16;
    static constexpr int kMaxSerialNumberLength = 6;
    static constexpr int kMinTemperature = -200;   // tenths of a degree
    static constexpr int kMaxTemperature = 1500;
    static constexpr int kReportLength = 9;        // both ways, report number included
    static constexpr int kLogLimit = 200000;
    // A vendor-defined device, as the real board is.
    static constexpr int kUsagePage = 0xFF00;
    static constexpr int kUsage = 1;

    struct LoggedReport {
        qint64 timeNs = 0;   // steady clock
        QByteArray report;
    };

    // The first virtual board: key key(), serial number "VB0001".
    explicit VirtualBoard(QObject *parent = nullptr);
    // Another one, beside the first: its own key among the devices and its
    // own serial number, so that the console tells them apart.
    VirtualBoard(const QString &deviceKey, const QString &serial, QObject *parent = nullptr);
    ~VirtualBoard() override;

    // The first virtual board's key among the devices of its backend.
    static QString key();
    // This board's key.
    QString deviceKey() const { return m_key; }

    void start() override;
    void write(const QString &key, const QByteArray &report) override;
    void setReadEnabled(const QString &key, bool enabled) override;
    bool flushWrites(int timeoutMs) override;
    // Applies to the writer of the board plugged now and of every later plug.
    void setWriterPriority(int priority) override;

    // How the writer thread of the board plugged now runs (Normal when
    // unplugged), and how its queue fared since it was plugged: reports
    // replaced by a newer one of their kind, reports queued behind one of
    // their kind because the writer thread was late (see DeviceWriter).
    ThreadScheduling writerScheduling() const;
    quint64 reportsReplaced() const;
    quint64 reportsQueuedBehind() const;
    // Reports received on the caller's thread, and those handed to the
    // writer thread because the board stalled.
    quint64 reportsWrittenAtOnce() const;
    quint64 reportsHandedToThread() const;
    // Reports waiting for the writer (the one being written not counted).
    int reportsWaiting() const;

    // Plugging reports the board arrived (once started); unplugging drops
    // the reports not yet received and reports it removed.
    void plug();
    void unplug();
    bool isPlugged() const;

    // Names are single-byte text (Windows-1252), cut to their maximum
    // length. A change shows the next time the board is plugged in.
    QString productName() const;
    void setProductName(const QString &name);
    QString serialNumber() const;
    void setSerialNumber(const QString &serial);
    int firmwareVersion() const;
    void setFirmwareVersion(int version);   // 0 to 255
    int temperature() const;
    void setTemperature(int tenths);        // kept within the board's range

    // Each write then takes that long, as with a stalled board (0: none).
    void setWriteDelay(int milliseconds);
    int writeDelay() const;

    std::vector<LoggedReport> log() const;
    std::vector<LoggedReport> takeLog();
    // Output reports received since creation (not bounded like the log).
    quint64 reportsReceived() const;
    // Byte 2 of the last command-1 report (0 before any).
    quint8 lastOutput() const;

signals:
    // A command-1 report arrived; emitted from the thread that wrote it.
    void outputReceived(quint8 pattern);

private:
    // mayWait: the writer thread's write, which waits out a stall; without
    // it a stalled board answers WouldWait.
    int receive(const QByteArray &report, quint64 plugGeneration, bool mayWait);
    HidDeviceInfo infoLocked() const;
    std::shared_ptr<DeviceWriter> takeWriterLocked();

    // Taken before m_mutex: a writer gets the priority in effect when it
    // starts, never an older one applied after a newer.
    const QString m_key;
    std::mutex m_priorityMutex;
    int m_writerPriority = 0;   // also under m_mutex
    mutable std::mutex m_mutex;
    std::condition_variable m_unplugged;
    QByteArray m_productName;
    QByteArray m_serialNumber;
    int m_firmwareVersion = 1;
    int m_temperature = 235;
    int m_writeDelayMs = 0;
    bool m_started = false;
    bool m_plugged = false;
    bool m_readEnabled = false;
    quint64 m_plugGeneration = 0;
    std::shared_ptr<DeviceWriter> m_writer;
    std::deque<LoggedReport> m_log;
    quint64 m_received = 0;
    quint8 m_lastOutput = 0;
};

} // namespace jdl
