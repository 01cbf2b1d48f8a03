#pragma once

#include "device/hidbackend.h"
#include "device/hidinterface.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace jdl {

// The HID library the console calls: gathers the devices of its backends,
// names them by handles and notifies the connected window.
//
// Lives on the GUI thread. Backend signals reach it queued, so backends may
// emit from any thread and nothing they report re-enters a call in progress.
//
// Notifications are posted to the event loop of the library's thread and
// delivered one per turn of the loop, in order, to the connected window:
// a device that arrives gives code 1 (its handle) then code 3, one that leaves
// code 2 (its handle) then code 3, each queued input report code 4 (its
// handle). Disconnect() cancels the notifications not yet delivered.
//
// A device that left keeps its handle and its ids until the notifications
// that name it have been delivered (or cancelled), so the window can still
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

    bool Connect(HidEventTarget *window) override;
    bool Disconnect() override;
    int GetVendorID(int handle) override;
    int GetProductID(int handle) override;
    bool GetProductName(int handle, char *buffer, int size) override;
    bool GetSerialNumber(int handle, char *buffer, int size) override;
    int GetHandle(int vendorId, int productId) override;
    bool SetReadNotify(int handle, bool enabled) override;
    bool WriteEx(int vendorId, int productId, const unsigned char *buffer) override;
    bool Read(int handle, unsigned char *buffer) override;

    bool isConnected() const { return m_target != nullptr; }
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
        int code = 0;
        int param = 0;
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

    void postNotice(int code, int param);
    void scheduleDelivery();
    void deliverNext(quint64 generation);
    void releaseNotice(int param);
    void dropNotices();

    std::vector<std::unique_ptr<HidBackend>> m_backends;
    bool m_started = false;
    std::map<int, Device> m_devices;   // by handle
    HidEventTarget *m_target = nullptr;
    std::deque<Notice> m_notices;
    quint64 m_generation = 0;
    bool m_deliveryScheduled = false;
};

} // namespace jdl
