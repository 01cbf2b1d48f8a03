/*
 * Plays the HID library without hardware: a test fills a device table keyed by handle and a queue
 * of input reports, then passes the object to the code it checks. Lookups answer from that table,
 * while connections, accepted writes, read-notify switches and reads leave traces in public fields
 * to compare afterwards. It raises no notification itself, so the test calls the event target
 * directly.
 */
#pragma once

#include "device/hidinterface.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QQueue>
#include <cstring>

namespace jdl {

// A HID library for tests: devices per handle, every output report recorded,
// input reports served in order from a queue.
class RecordingHidApi : public HidApi
{
public:
    struct Device
    {
        int vendorId = 0;
        int productId = 0;
        QByteArray name;
        QByteArray serial;
    };

    // Sorted by handle, so a search by ids meets the lowest handle first.
    QMap<int, Device> devices;
    QQueue<QByteArray> inputReports;

    HidEventTarget *connectedTo = nullptr;
    int connectCalls = 0;
    int disconnectCalls = 0;
    QList<QByteArray> writes;                 // whole 10-byte buffers
    QList<QPair<int, bool>> readNotify;       // (handle, enabled)
    QList<int> readHandles;

    void addBoard(int handle, const QByteArray &name, const QByteArray &serial)
    {
        devices.insert(handle, {kBoardVendorId, kBoardProductId, name, serial});
    }

    bool Connect(HidEventTarget *window) override
    {
        ++connectCalls;
        connectedTo = window;
        return true;
    }
    bool Disconnect() override
    {
        ++disconnectCalls;
        connectedTo = nullptr;
        return true;
    }
    // An unknown handle yields a default Device, hence id 0, and adds no entry to the table.
    int GetVendorID(int handle) override { return devices.value(handle).vendorId; }
    int GetProductID(int handle) override { return devices.value(handle).productId; }
    bool GetProductName(int handle, char *buffer, int size) override
    {
        return copyText(devices.value(handle).name, buffer, size);
    }
    bool GetSerialNumber(int handle, char *buffer, int size) override
    {
        return copyText(devices.value(handle).serial, buffer, size);
    }
    // 0 means no match, so a test device should not use handle 0.
    int GetHandle(int vendorId, int productId) override
    {
        for (auto it = devices.cbegin(); it != devices.cend(); ++it)
            if (it->vendorId == vendorId && it->productId == productId)
                return it.key();
        return 0;
    }
    bool SetReadNotify(int handle, bool enabled) override
    {
        readNotify.append({handle, enabled});
        return true;
    }
    // Other ids are refused and leave no trace. The bytes are copied, so the caller may reuse its
    // buffer.
    bool WriteEx(int vendorId, int productId, const unsigned char *buffer) override
    {
        if (vendorId != kBoardVendorId || productId != kBoardProductId)
            return false;
        writes.append(QByteArray(reinterpret_cast<const char *>(buffer), kReportBufferSize));
        return true;
    }
    bool Read(int handle, unsigned char *buffer) override
    {
        // Logged before the queue is checked, so a read that finds nothing still counts.
        readHandles.append(handle);
        if (inputReports.isEmpty())
            return false;
        const QByteArray report = inputReports.dequeue();
        std::memcpy(buffer, report.constData(), size_t(qMin<qsizetype>(report.size(), kReportBufferSize)));
        return true;
    }

private:
    // Zero-terminated, at most size bytes with the zero.
    static bool copyText(const QByteArray &text, char *buffer, int size)
    {
        if (size <= 0)
            return false;
        // With size 7, "123456789" gives n = 6: six digits, then the zero at index 6.
        const int n = int(qMin<qsizetype>(text.size(), size - 1));
        std::memcpy(buffer, text.constData(), size_t(n));
        buffer[n] = 0;
        return true;
    }
};

} // namespace jdl
