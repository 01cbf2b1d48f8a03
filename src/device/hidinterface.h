#pragma once

namespace jdl {

// Ids of the light-show board.
inline constexpr int kBoardVendorId = 2341;    // 0x0925
inline constexpr int kBoardProductId = 4660;   // 0x1234

// Every report the console builds or reads lives in one 10-byte buffer.
inline constexpr int kReportBufferSize = 10;

// Codes of the HID notification (the message's first parameter).
enum HidEventCode : int {
    HidPlugged = 1,      // a device was plugged in (param: its handle)
    HidRemoved = 2,      // a device was removed (param: its handle)
    HidChanged = 3,      // the list of devices changed (param unused)
    HidReadWaiting = 4,  // an input report is waiting (param: the device's handle)
};

// What the HID library notifies: the window it is connected to.
// Notifications arrive on the GUI thread, one at a time, in order.
class HidEventTarget
{
public:
    virtual ~HidEventTarget() = default;
    virtual void hidEvent(int code, int param) = 0;
};

// The functions of the HID library that the console calls. Handles are
// small positive integers, stable while a device stays plugged; 0 names no
// device. Buffers are single-byte text or report buffers of the stated size.
// None of these calls waits on USB.
class HidApi
{
public:
    virtual ~HidApi() = default;

    // From now on notifications go to window. Every device already present is
    // reported plugged (code 1), then the list changed (code 3).
    virtual bool Connect(HidEventTarget *window) = 0;
    // No more notifications.
    virtual bool Disconnect() = 0;

    virtual int GetVendorID(int handle) = 0;
    virtual int GetProductID(int handle) = 0;
    // Writes the product name, zero-terminated, into buffer (size bytes at most).
    virtual bool GetProductName(int handle, char *buffer, int size) = 0;
    // Writes the serial number, zero-terminated, into buffer (size bytes at most).
    virtual bool GetSerialNumber(int handle, char *buffer, int size) = 0;
    // Handle of the first device with these ids, 0 when none is plugged.
    virtual int GetHandle(int vendorId, int productId) = 0;
    // Each input report of that device then notifies code 4.
    virtual bool SetReadNotify(int handle, bool enabled) = 0;
    // Sends one output report from buffer (kReportBufferSize bytes, report
    // number first) to the device with these ids. Never blocks.
    virtual bool WriteEx(int vendorId, int productId, const unsigned char *buffer) = 0;
    // Copies the oldest waiting input report (report number first, at most
    // kReportBufferSize bytes) into buffer. With nothing waiting returns false
    // at once and leaves the buffer as it was.
    virtual bool Read(int handle, unsigned char *buffer) = 0;
};

} // namespace jdl
