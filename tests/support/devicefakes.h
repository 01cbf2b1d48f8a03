#pragma once

#include <atomic>
#include <mutex>

// The fakes and recorders of the device layer that several tests share: a
// scripted HID layer that records what it is asked, a tap in front of the
// real one, a recording lamp output, and recorders of what a HID backend
// reports and of the notifications a listener hears.

#include "device/hidbackend.h"
#include "device/hidinterface.h"
#include "device/lampoutput.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QQueue>
#include <QStringList>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <utility>

namespace jdl::testing {

// Bytes from small integers, for readable expectations.
inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(static_cast<char>(v));
    return out;
}

// A HID layer for tests: devices per handle, every output report recorded
// with the handle it went to, input reports served in order from a queue
// (the device's own queue in inputFor when it has one, else the shared one).
// Nothing is notified: the test calls the listener itself.
class RecordingHidApi : public HidApi
{
public:
    struct Device
    {
        int vendorId = 0;
        int productId = 0;
        QByteArray name;
        QByteArray serial;
        int usagePage = 0;   // unknown
    };

    QMap<int, Device> devices;
    QQueue<QByteArray> inputReports;
    QMap<int, QQueue<QByteArray>> inputFor;
    // Called after each output report is recorded, to script an answer.
    std::function<void(int handle, const QByteArray &report)> onWrite;
    int flushCalls = 0;

    HidListener *connectedTo = nullptr;
    int connectCalls = 0;
    int disconnectCalls = 0;
    QList<QByteArray> writes;                 // whole 10-byte buffers, while keepWrites
    QList<int> writeHandles;                  // the handle of each, while keepWrites
    bool keepWrites = true;
    quint64 writeCount = 0;                   // every write, kept or not
    unsigned char lastWrite[kReportBufferSize] = {};
    QList<QPair<int, bool>> readNotify;       // (handle, enabled)
    QList<int> readHandles;

    void addBoard(int handle, const QByteArray &name, const QByteArray &serial)
    {
        devices.insert(handle, {kBoardVendorId, kBoardProductId, name, serial});
    }
    // Byte 2 of the last output report (the lamp pattern of a lamp report),
    // -1 before any.
    int lastPattern() const { return writeCount == 0 ? -1 : lastWrite[2]; }

    bool connectListener(HidListener *listener) override
    {
        ++connectCalls;
        connectedTo = listener;
        return true;
    }
    bool disconnectListener() override
    {
        ++disconnectCalls;
        connectedTo = nullptr;
        return true;
    }
    int vendorId(int handle) override { return devices.value(handle).vendorId; }
    int productId(int handle) override { return devices.value(handle).productId; }
    int usagePage(int handle) override { return devices.value(handle).usagePage; }
    bool flushWrites(int) override
    {
        ++flushCalls;
        return true;
    }
    bool productName(int handle, char *buffer, int size) override
    {
        return devices.contains(handle) && copyText(devices.value(handle).name, buffer, size);
    }
    bool serialNumber(int handle, char *buffer, int size) override
    {
        return devices.contains(handle) && copyText(devices.value(handle).serial, buffer, size);
    }
    int findDevice(int vendorId, int productId) override
    {
        for (auto it = devices.cbegin(); it != devices.cend(); ++it)
            if (it->vendorId == vendorId && it->productId == productId)
                return it.key();
        return 0;
    }
    bool setReadNotification(int handle, bool enabled) override
    {
        readNotify.append({handle, enabled});
        return true;
    }
    bool write(int handle, const unsigned char *report) override
    {
        ++writeCount;
        std::memcpy(lastWrite, report, kReportBufferSize);
        if (keepWrites) {
            writes.append(QByteArray(reinterpret_cast<const char *>(report), kReportBufferSize));
            writeHandles.append(handle);
        }
        if (onWrite)
            onWrite(handle, QByteArray(reinterpret_cast<const char *>(report), kReportBufferSize));
        return devices.contains(handle);
    }
    bool read(int handle, unsigned char *buffer) override { return readReport(handle, buffer) >= 0; }
    int readReport(int handle, unsigned char *buffer) override
    {
        readHandles.append(handle);
        QQueue<QByteArray> &queue = inputFor.contains(handle) ? inputFor[handle] : inputReports;
        if (queue.isEmpty())
            return -1;
        const QByteArray report = queue.dequeue();
        std::memcpy(buffer, report.constData(), size_t(qMin<qsizetype>(report.size(), kReportBufferSize)));
        return int(report.size());
    }

private:
    // Zero-terminated, at most size bytes with the zero.
    static bool copyText(const QByteArray &text, char *buffer, int size)
    {
        if (size <= 0)
            return false;
        const int n = int(qMin<qsizetype>(text.size(), size - 1));
        std::memcpy(buffer, text.constData(), size_t(n));
        buffer[n] = 0;
        return true;
    }
};

// Passes every call on to the HID layer and keeps what the console asked of
// it: each output report as built (from the GUI thread or the lamp engine's:
// writes() is a copy taken under a lock), how many times read notification
// was switched on, and how many times the listener let go.
class TappedHid : public HidApi
{
public:
    explicit TappedHid(HidApi &inner) : m_inner(inner) {}

    QList<QByteArray> writes() const
    {
        std::lock_guard<std::mutex> lock(m_writesMutex);
        return m_writes;
    }
    void clearWrites()
    {
        std::lock_guard<std::mutex> lock(m_writesMutex);
        m_writes.clear();
    }
    int readNotifyCalls = 0;
    int disconnectCalls = 0;

    bool connectListener(HidListener *listener) override { return m_inner.connectListener(listener); }
    bool disconnectListener() override
    {
        ++disconnectCalls;
        return m_inner.disconnectListener();
    }
    int vendorId(int handle) override { return m_inner.vendorId(handle); }
    int productId(int handle) override { return m_inner.productId(handle); }
    bool productName(int handle, char *buffer, int size) override
    {
        return m_inner.productName(handle, buffer, size);
    }
    bool serialNumber(int handle, char *buffer, int size) override
    {
        return m_inner.serialNumber(handle, buffer, size);
    }
    int findDevice(int vendorId, int productId) override { return m_inner.findDevice(vendorId, productId); }
    bool setReadNotification(int handle, bool enabled) override
    {
        if (enabled)
            ++readNotifyCalls;
        return m_inner.setReadNotification(handle, enabled);
    }
    bool write(int handle, const unsigned char *report) override
    {
        {
            std::lock_guard<std::mutex> lock(m_writesMutex);
            m_writes.append(QByteArray(reinterpret_cast<const char *>(report), kReportBufferSize));
        }
        return m_inner.write(handle, report);
    }
    bool read(int handle, unsigned char *buffer) override { return m_inner.read(handle, buffer); }
    int readReport(int handle, unsigned char *buffer) override { return m_inner.readReport(handle, buffer); }
    int usagePage(int handle) override { return m_inner.usagePage(handle); }
    bool flushWrites(int timeoutMs) override { return m_inner.flushWrites(timeoutMs); }

private:
    HidApi &m_inner;
    mutable std::mutex m_writesMutex;
    QList<QByteArray> m_writes;
};

// A lamp output that keeps every pattern it is sent. The lamp engine sends
// from its own thread: patterns() is a copy taken under a lock.
class RecordingLampOutput : public LampOutput
{
public:
    explicit RecordingLampOutput(QString name = QStringLiteral("Sortie enregistrée")) : m_name(std::move(name)) {}

    QList<int> patterns() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_patterns;
    }
    void clearPatterns()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_patterns.clear();
    }
    std::atomic<bool> present{true};

    void sendPattern(quint8 pattern) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_patterns.append(pattern);
    }
    bool isPresent() const override { return present; }
    QString name() const override { return m_name; }

private:
    QString m_name;
    mutable std::mutex m_mutex;
    QList<int> m_patterns;
};

// What a backend reported, gathered on the test's thread (backends may emit
// from their own threads, so everything arrives queued).
class BackendRecorder : public QObject
{
public:
    explicit BackendRecorder(HidBackend *backend)
    {
        connect(backend, &HidBackend::deviceArrived, this,
                [this](const jdl::HidDeviceInfo &info) { arrived.append(info); }, Qt::QueuedConnection);
        connect(backend, &HidBackend::deviceRemoved, this,
                [this](const QString &key) { removed.append(key); }, Qt::QueuedConnection);
        connect(backend, &HidBackend::inputReport, this,
                [this](const QString &key, const QByteArray &report) { inputs.append({key, report}); },
                Qt::QueuedConnection);
        connect(backend, &HidBackend::deviceUnavailable, this,
                [this](const QString &key, const QString &reason) { unavailable.append({key, reason}); },
                Qt::QueuedConnection);
    }

    QList<HidDeviceInfo> arrived;
    QStringList removed;
    QList<QPair<QString, QByteArray>> inputs;
    QList<QPair<QString, QString>> unavailable;
};

using Events = QList<QPair<HidNotification, int>>;

// A listener that records the notifications it hears, and may act on them.
class EventRecorder : public HidListener
{
public:
    void hidNotification(HidNotification notification, int handle) override
    {
        events.append({notification, handle});
        if (onEvent)
            onEvent(notification, handle);
    }

    Events events;
    std::function<void(HidNotification, int)> onEvent;

    // Switches reading on for the board whenever the device list changes, as
    // the board watcher does.
    void readBoardOnListChange(HidApi &hid)
    {
        onEvent = [&hid](HidNotification code, int) {
            if (code == HidNotification::DeviceListChanged)
                hid.setReadNotification(hid.findDevice(kBoardVendorId, kBoardProductId), true);
        };
    }
};

} // namespace jdl::testing
