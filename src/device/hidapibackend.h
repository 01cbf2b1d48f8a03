#pragma once

#include "device/hidapicalls.h"
#include "device/hidbackend.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace jdl {

// What the console needs to know of a device's reports, read from its report
// descriptor.
struct ReportLayout
{
    bool numbered = false;        // reports carry a report number
    int outputReportLength = 9;   // report number included
    int usagePage = 0;            // of the first top-level collection, 0 when none
    int usage = 0;
};

// Reads the layout from a report descriptor. An empty or unreadable
// descriptor, or one without output reports, gives the defaults: unnumbered,
// 9 bytes (report number and eight data bytes).
ReportLayout describeReports(const QByteArray &descriptor);

// Real HID devices through hidapi (hidraw).
//
// Threads: one control thread enumerates the devices every poll interval,
// reports the ones that come and go, and opens and closes devices; every
// open device has a writer thread (DeviceWriter) and, while its reports are
// read, a reader thread. hidapi allows a read and a write on one device at
// the same time; every other call on it comes from the control thread, and
// the reader and writer are stopped before the device is closed.
//
// A device is opened the first time it is written to or its reading is
// enabled. When it cannot be opened, deviceUnavailable tells why; the next
// attempt waits kOpenRetryMs. A failed read or write closes the device and
// reports it removed; if it is still there, the next enumeration reports it
// arrived again.
class DeviceNodeWatch;

class HidapiBackend : public HidBackend
{
    Q_OBJECT
public:
    static constexpr int kDefaultPollIntervalMs = 300;
    // With the real hidapi on Linux the control thread sleeps until a
    // hidraw node changes (DeviceNodeWatch) and enumerates then: at once
    // when udev's monitor told it (the node is ready), else at the poll
    // interval for kSettleMs after the change (udev, if any, gives access a
    // moment after the node appears); between changes it enumerates only
    // every kWatchedPollIntervalMs, in case a change went unseen.
    static constexpr int kWatchedPollIntervalMs = 1000;
    static constexpr int kSettleMs = 2000;
    static constexpr int kReadTimeoutMs = 100;
    static constexpr int kOpenRetryMs = 2000;
    // How long closing a device waits for a write in progress. A write still
    // stuck then is let go, with its device left open and hidapi left
    // initialised, to the process's exit: closing them under the write would
    // pull memory from under it.
    static constexpr int kWriterStopMs = 200;

    explicit HidapiBackend(std::unique_ptr<HidapiCalls> calls = std::make_unique<SystemHidapiCalls>(),
                           int pollIntervalMs = kDefaultPollIntervalMs, QObject *parent = nullptr);
    // Stops every thread, closes the devices and releases hidapi.
    ~HidapiBackend() override;

    void start() override;
    void write(const QString &key, const QByteArray &report) override;
    void setReadEnabled(const QString &key, bool enabled) override;
    bool flushWrites(int timeoutMs) override;
    // Applied on the control thread, to the open devices' writers and to
    // each one opened later.
    void setWriterPriority(int priority) override;

    // hidapi's wide text as single-byte (Windows-1252) text, "?" for
    // characters it cannot hold.
    static QByteArray toSingleByte(const std::wstring &text);

private:
    struct Device;
    using DevicePtr = std::shared_ptr<Device>;

    void run();
    void poll();
    void postCommand(std::function<void()> command);
    void postCommandLocked(std::function<void()> command);
    DevicePtr find(const QString &key);

    void openDevice(const QString &key);
    void applyRead(const QString &key);
    void startReader(const DevicePtr &device, const QString &key);
    void stopReader(Device &device);
    void closeDevice(Device &device);
    void removeDevice(const QString &key);
    void dropFailedDevice(const QString &key, void *handle);
    void applyWriterPriority();

    std::unique_ptr<HidapiCalls> m_calls;
    const int m_pollIntervalMs;
    std::unique_ptr<DeviceNodeWatch> m_nodeWatch;   // null: timed polls only
    std::thread m_control;
    bool m_initialised = false;   // control thread, then the destructor
    std::atomic<bool> m_writerAbandoned{false};   // a device was left open under a stuck write

    std::mutex m_mutex;   // guards what follows
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_commands;
    bool m_started = false;
    bool m_stopping = false;
    std::map<QString, DevicePtr> m_devices;
    int m_writerPriority = 0;
};

} // namespace jdl
