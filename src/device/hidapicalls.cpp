/*
 * Forwards each call to hidapi, turning its C structures into owned C++ values and its device
 * pointer into an opaque one. Descriptors are read from sysfs instead, and open() works out an
 * error code for the caller.
 */
#include "device/hidapicalls.h"

#include <QFile>
#include <QFileInfo>

#include <hidapi.h>

#include <cerrno>
#include <unistd.h>

namespace jdl {

namespace {

// hidapi leaves a string null when it has none, and a std::wstring cannot be built from null.
std::wstring wide(const wchar_t *text)
{
    return text ? std::wstring(text) : std::wstring();
}

hid_device *device(void *opaque)
{
    return static_cast<hid_device *>(opaque);
}

} // namespace

bool SystemHidapiCalls::init()
{
    return hid_init() == 0;
}

void SystemHidapiCalls::exit()
{
    hid_exit();
}

std::vector<HidapiDeviceEntry> SystemHidapiCalls::enumerate()
{
    std::vector<HidapiDeviceEntry> entries;
    // Zero for vendor and product matches every device.
    hid_device_info *list = hid_enumerate(0, 0);
    for (const hid_device_info *info = list; info; info = info->next) {
        HidapiDeviceEntry entry;
        entry.path = info->path ? info->path : "";
        entry.vendorId = info->vendor_id;
        entry.productId = info->product_id;
        entry.productName = wide(info->product_string);
        entry.serialNumber = wide(info->serial_number);
        entry.usagePage = info->usage_page;
        entry.usage = info->usage;
        entries.push_back(std::move(entry));
    }
    // Frees the strings too, which is why each entry took copies.
    hid_free_enumeration(list);
    return entries;
}

QByteArray SystemHidapiCalls::reportDescriptor(const std::string &path)
{
    // hidraw paths look like /dev/hidraw3; sysfs holds the descriptor of the
    // node readable by everyone, so no need to open the device.
    const QString node = QFileInfo(QString::fromStdString(path)).fileName();
    // Any failure here gives an empty array, which describeReports turns into its defaults.
    if (node.isEmpty())
        return {};
    QFile file(QStringLiteral("/sys/class/hidraw/%1/device/report_descriptor").arg(node));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(HID_API_MAX_REPORT_DESCRIPTOR_SIZE);
}

void *SystemHidapiCalls::open(const std::string &path, int &errorNumber)
{
    // Cleared first, so that an old error is not taken for this one.
    errno = 0;
    hid_device *dev = hid_open_path(path.c_str());
    errorNumber = dev ? 0 : errno;
    // Asks for the same read and write access to recover a reason. If that succeeds, the code
    // stays 0, meaning unknown.
    if (!dev && errorNumber == 0 && ::access(path.c_str(), R_OK | W_OK) != 0)
        errorNumber = errno;   // hidapi's own bookkeeping may have hidden it
    return dev;
}

int SystemHidapiCalls::write(void *opaque, const unsigned char *data, size_t length)
{
    return hid_write(device(opaque), data, length);
}

int SystemHidapiCalls::readTimeout(void *opaque, unsigned char *data, size_t length, int milliseconds)
{
    return hid_read_timeout(device(opaque), data, length, milliseconds);
}

void SystemHidapiCalls::close(void *opaque)
{
    hid_close(device(opaque));
}

} // namespace jdl
