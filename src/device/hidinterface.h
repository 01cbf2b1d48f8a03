#pragma once

namespace jdl {

// Ids of the light-show board.
inline constexpr int kBoardVendorId = 2341;    // 0x0925
inline constexpr int kBoardProductId = 4660;   // 0x1234

// Every report the console builds or reads lives in a 10-byte buffer.
inline constexpr int kReportBufferSize = 10;

// What the HID layer tells its listener, with the handle it concerns.
enum class HidNotification : int {
    DevicePlugged = 1,       // a device was plugged in (its handle)
    DeviceRemoved = 2,       // a device was removed (its handle)
    DeviceListChanged = 3,   // the list of devices changed (handle unused, 0)
    ReportWaiting = 4,       // an input report of the device is waiting (its handle)
};

// Who hears the HID layer's notifications. They arrive on the GUI thread,
// one at a time, in order.
class HidListener
{
public:
    virtual ~HidListener() = default;
    virtual void hidNotification(HidNotification notification, int handle) = 0;
};

// The HID layer as the console uses it. Handles are small positive integers,
// stable while a device stays plugged; 0 names no device. Text buffers are
// single-byte text of the stated size, report buffers kReportBufferSize
// bytes. None of these calls waits on USB.
class HidApi
{
public:
    virtual ~HidApi() = default;

    // From now on notifications go to listener. Every device already present
    // is reported plugged, then the list changed.
    virtual bool connectListener(HidListener *listener) = 0;
    // No more notifications.
    virtual bool disconnectListener() = 0;

    virtual int vendorId(int handle) = 0;
    virtual int productId(int handle) = 0;
    // Writes the product name, zero-terminated, into buffer (size bytes at most).
    virtual bool productName(int handle, char *buffer, int size) = 0;
    // Writes the serial number, zero-terminated, into buffer (size bytes at most).
    virtual bool serialNumber(int handle, char *buffer, int size) = 0;
    // Handle of the first present device with these ids, 0 when there is none.
    virtual int findDevice(int vendorId, int productId) = 0;
    // Switches the notification of the device's input reports on or off.
    virtual bool setReadNotification(int handle, bool enabled) = 0;
    // Sends one output report (kReportBufferSize bytes, report number first)
    // to the device. Never blocks; false when no such device is present.
    virtual bool write(int handle, const unsigned char *report) = 0;
    // Copies the oldest waiting input report of the device (report number
    // first, at most kReportBufferSize bytes) into buffer. With nothing
    // waiting returns false at once and leaves the buffer as it was.
    virtual bool read(int handle, unsigned char *buffer) = 0;

    // As read, and tells the whole length of the report read (report number
    // included; it may be longer than the buffer, which holds only its first
    // kReportBufferSize bytes), -1 when nothing was waiting. A layer that
    // cannot tell counts a report read as filling the buffer.
    virtual int readReport(int handle, unsigned char *buffer)
    {
        return read(handle, buffer) ? kReportBufferSize : -1;
    }
    // The usage page of the device's (first) top-level collection, as its
    // report descriptor declares it; 0 when unknown.
    virtual int usagePage(int handle)
    {
        (void)handle;
        return 0;
    }
    // Waits at most timeoutMs for the output reports handed over so far to
    // be written to their devices. True when they all were; a layer that
    // writes at once has nothing to wait for.
    virtual bool flushWrites(int timeoutMs)
    {
        (void)timeoutMs;
        return true;
    }

    // Real-time priority for the threads that carry the output reports to
    // the devices, granted where the system allows it (0: the ordinary
    // class). The console asks for it when its lamp engine runs real-time;
    // a layer without such threads ignores it.
    virtual void setWriterPriority(int priority) { (void)priority; }
};

// Usage pages 0xFF00 to 0xFFFF are the vendor's own: a device that is no
// keyboard, mouse or other standard kind, as the light-show board is.
inline constexpr bool isVendorUsagePage(int usagePage)
{
    return usagePage >= 0xFF00 && usagePage <= 0xFFFF;
}

} // namespace jdl
