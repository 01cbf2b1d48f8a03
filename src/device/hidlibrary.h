#pragma once

#include "device/hidbackend.h"
#include "device/hidinterface.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <deque>
#include <map>
#include <mutex>
#include <memory>
#include <vector>

namespace jdl {

// Our HID layer: gathers the devices of its backends, names them by handles
// and notifies the connected listener.
//
// Lives on the GUI thread. Backend signals reach it queued, so backends may
// emit from any thread and nothing they report re-enters a call in progress.
//
// Notifications are posted to the event loop of the library's thread and
// delivered one per turn of the loop, in order, to the connected listener:
// a device that arrives gives DevicePlugged (its handle) then
// DeviceListChanged, one that leaves DeviceRemoved (its handle) then
// DeviceListChanged, each queued input report ReportWaiting (its handle).
// disconnectListener() cancels the notifications not yet delivered.
//
// write(), findDevice(), vendorId() and productId() may also be called from
// the lamp engine's thread: the device table is locked while they read it
// and while the library's thread adds, changes or drops a device.
//
// A device that left keeps its handle and its ids until the notifications
// that name it have been delivered (or cancelled), so the listener can still
// ask who left; only then is its handle free for the next device.
class HidLibrary : public QObject, public HidApi
{
    Q_OBJECT
public:
    // Input reports kept per device; beyond that the oldest is dropped.
    static constexpr int kInputQueueLimit = 64;

    explicit HidLibrary(QObject *parent = nullptr);
    ~HidLibrary() override;

    // Takes ownership. A backend added after start() is started at once.
    void addBackend(HidBackend *backend);
    // Starts every backend.
    void start();

    bool connectListener(HidListener *listener) override;
    bool disconnectListener() override;
    int vendorId(int handle) override;
    int productId(int handle) override;
    bool productName(int handle, char *buffer, int size) override;
    bool serialNumber(int handle, char *buffer, int size) override;
    int findDevice(int vendorId, int productId) override;
    bool setReadNotification(int handle, bool enabled) override;
    bool write(int handle, const unsigned char *report) override;
    bool read(int handle, unsigned char *buffer) override;
    int readReport(int handle, unsigned char *buffer) override;
    int usagePage(int handle) override;
    // Each backend in turn, within one shared time.
    bool flushWrites(int timeoutMs) override;
    // Passed on to every backend, and to those added later. GUI thread.
    void setWriterPriority(int priority) override;

    bool isConnected() const { return m_listener != nullptr; }
    // Handles of the devices present now, in increasing order.
    std::vector<int> presentHandles() const;

signals:
    // A present device could not be opened: its product name (or its key when
    // it has none) and a reason in French.
    void deviceUnavailable(const QString &device, const QString &reason);

private:
    struct Device {
        HidBackend *backend = nullptr;
        HidDeviceInfo info;
        bool present = true;
        bool readNotify = false;
        int pendingNotices = 0;   // queued notifications naming this handle
        std::deque<QByteArray> input;
    };
    struct Notice {
        HidNotification notification = HidNotification::DeviceListChanged;
        int handle = 0;
    };

    void onArrived(HidBackend *backend, const HidDeviceInfo &info);
    void onRemoved(HidBackend *backend, const QString &key);
    void onInput(HidBackend *backend, const QString &key, const QByteArray &report);
    void onUnavailable(HidBackend *backend, const QString &key, const QString &reason);

    int findHandle(const HidBackend *backend, const QString &key) const;
    int firstPresent(int vendorId, int productId) const;
    int lowestFreeHandle() const;
    Device *device(int handle);
    const Device *device(int handle) const;
    static bool copyText(const QByteArray &text, char *buffer, int size);

    void postNotice(HidNotification notification, int handle);
    void scheduleDelivery();
    void deliverNext(quint64 generation);
    void releaseNotice(int handle);
    void dropNotices();

    std::vector<std::unique_ptr<HidBackend>> m_backends;
    bool m_started = false;
    int m_writerPriority = 0;
    mutable std::mutex m_devicesMutex;   // see the class comment
    std::map<int, Device> m_devices;   // by handle
    HidListener *m_listener = nullptr;
    std::deque<Notice> m_notices;
    quint64 m_generation = 0;
    bool m_deliveryScheduled = false;
};

} // namespace jdl
