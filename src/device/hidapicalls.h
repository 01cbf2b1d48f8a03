#pragma once

#include <QByteArray>

#include <string>
#include <vector>

namespace jdl {

// One HID device as hidapi enumerates it.
struct HidapiDeviceEntry
{
    std::string path;
    unsigned short vendorId = 0;
    unsigned short productId = 0;
    std::wstring productName;
    std::wstring serialNumber;
    unsigned short usagePage = 0;   // of a top-level collection; 0 unknown
    unsigned short usage = 0;
};

// The hidapi functions the hidapi backend uses, behind one seam so that tests
// can stand in for the system's devices. An opened device is an opaque
// pointer. Same thread rules as hidapi itself: write and readTimeout of one
// device may run on two threads at once; every other call on a device comes
// from a single thread.
class HidapiCalls
{
public:
    virtual ~HidapiCalls() = default;

    virtual bool init() = 0;
    virtual void exit() = 0;
    // Every HID device present (an empty list when there is none).
    virtual std::vector<HidapiDeviceEntry> enumerate() = 0;
    // The device's report descriptor; empty when it cannot be read. Works
    // without opening the device.
    virtual QByteArray reportDescriptor(const std::string &path) = 0;
    // Opens the device; on failure returns nullptr and sets errorNumber to
    // the system's error code (0 when unknown).
    virtual void *open(const std::string &path, int &errorNumber) = 0;
    // As hid_write: bytes written, or -1 on error. May block.
    virtual int write(void *device, const unsigned char *data, size_t length) = 0;
    // As hid_read_timeout: bytes read, 0 on timeout, -1 on error.
    virtual int readTimeout(void *device, unsigned char *data, size_t length, int milliseconds) = 0;
    virtual void close(void *device) = 0;
};

// The real thing: hidapi's hidraw backend. The report descriptor comes from
// sysfs (/sys/class/hidraw/<node>/device/report_descriptor).
class SystemHidapiCalls : public HidapiCalls
{
public:
    bool init() override;
    void exit() override;
    std::vector<HidapiDeviceEntry> enumerate() override;
    QByteArray reportDescriptor(const std::string &path) override;
    void *open(const std::string &path, int &errorNumber) override;
    int write(void *device, const unsigned char *data, size_t length) override;
    int readTimeout(void *device, unsigned char *data, size_t length, int milliseconds) override;
    void close(void *device) override;
};

} // namespace jdl
