/*
 * Keeps a table of the devices its backends report, numbers them with small handles and feeds one
 * listener through a queue of notices. Backend signals arrive queued, change the table and call
 * postNotice; deliverNext then hands over one notice per turn of the event loop and schedules the
 * next. A device that left stays in the table while notices naming it are pending, and a
 * generation counter voids deliveries scheduled before the listener changed. The table's mutex is
 * not recursive, so helpers such as findHandle, device and postNotice take no lock, and several of
 * their callers already hold it.
 */
#include "device/hidlibrary.h"

#include "core/textfile.h"

#include <QElapsedTimer>
#include <QMetaObject>

#include <algorithm>
#include <cstring>

namespace jdl {

HidLibrary::HidLibrary(QObject *parent) : QObject(parent)
{
    // The queued connections made in addBackend carry this type as an argument, and Qt must know a
    // type to copy it into a queued call.
    qRegisterMetaType<jdl::HidDeviceInfo>();
}

HidLibrary::~HidLibrary()
{
    // Backends stop their threads in their destructors; make sure none of
    // their queued signals can reach a half-destroyed library.
    for (auto &backend : m_backends)
        backend->disconnect(this);
    // Destroyed here, in the destructor's body, while the mutex, the device table and the other
    // members still exist.
    m_backends.clear();
}

void HidLibrary::addBackend(HidBackend *backend)
{
    if (!backend)
        return;
    // The unique_ptr below becomes the sole owner; a QObject parent left in place would delete the
    // backend a second time.
    backend->setParent(nullptr);
    m_backends.emplace_back(backend);
    connect(backend, &HidBackend::deviceArrived, this,
            [this, backend](const jdl::HidDeviceInfo &info) { onArrived(backend, info); },
            Qt::QueuedConnection);
    connect(backend, &HidBackend::deviceRemoved, this,
            [this, backend](const QString &key) { onRemoved(backend, key); },
            Qt::QueuedConnection);
    connect(backend, &HidBackend::inputReport, this,
            [this, backend](const QString &key, const QByteArray &report) { onInput(backend, key, report); },
            Qt::QueuedConnection);
    connect(backend, &HidBackend::deviceUnavailable, this,
            [this, backend](const QString &key, const QString &reason) { onUnavailable(backend, key, reason); },
            Qt::QueuedConnection);
    // The priority goes in before start, so a backend added late has it when it begins work.
    if (m_writerPriority > 0)
        backend->setWriterPriority(m_writerPriority);
    if (m_started)
        backend->start();
}

void HidLibrary::start()
{
    if (m_started)
        return;
    m_started = true;
    for (auto &backend : m_backends)
        backend->start();
}

// --- devices ---------------------------------------------------------------

int HidLibrary::findHandle(const HidBackend *backend, const QString &key) const
{
    // Devices that left are skipped, so one plugged in again under the same key gets a new entry
    // while its old one waits for its last notices. Keys are compared per backend, so two backends
    // may use the same key.
    for (const auto &[handle, dev] : m_devices) {
        if (dev.present && dev.backend == backend && dev.info.key == key)
            return handle;
    }
    return 0;
}

int HidLibrary::firstPresent(int vendorId, int productId) const
{
    for (const auto &[handle, dev] : m_devices) {
        if (dev.present && dev.info.vendorId == vendorId && dev.info.productId == productId)
            return handle;
    }
    return 0;
}

int HidLibrary::lowestFreeHandle() const
{
    // Walks the sorted keys until one differs from the expected number: handles 1, 2 and 4 give 3,
    // while 1, 2 and 3 give 4. A departed device still in the table keeps its number occupied.
    int candidate = 1;
    for (const auto &entry : m_devices) {   // keys in increasing order
        if (entry.first != candidate)
            break;
        ++candidate;
    }
    return candidate;
}

HidLibrary::Device *HidLibrary::device(int handle)
{
    const auto it = m_devices.find(handle);
    return it == m_devices.end() ? nullptr : &it->second;
}

const HidLibrary::Device *HidLibrary::device(int handle) const
{
    const auto it = m_devices.find(handle);
    return it == m_devices.end() ? nullptr : &it->second;
}

std::vector<int> HidLibrary::presentHandles() const
{
    std::vector<int> handles;
    for (const auto &[handle, dev] : m_devices) {
        if (dev.present)
            handles.push_back(handle);
    }
    return handles;
}

void HidLibrary::onArrived(HidBackend *backend, const HidDeviceInfo &info)
{
    std::lock_guard<std::mutex> lock(m_devicesMutex);
    if (const int known = findHandle(backend, info.key)) {
        // Reported twice: keep the handle, take the newer description.
        m_devices[known].info = info;
        return;
    }
    // Called before the insertion, so emplace meets a free key. The entry must exist before
    // postNotice runs, because that is where the pending notice is counted.
    const int handle = lowestFreeHandle();
    Device dev;
    dev.backend = backend;
    dev.info = info;
    m_devices.emplace(handle, std::move(dev));
    postNotice(HidNotification::DevicePlugged, handle);
    postNotice(HidNotification::DeviceListChanged, 0);
}

void HidLibrary::onRemoved(HidBackend *backend, const QString &key)
{
    std::lock_guard<std::mutex> lock(m_devicesMutex);
    const int handle = findHandle(backend, key);
    if (!handle)
        return;
    Device &dev = m_devices[handle];
    // From here findHandle no longer matches this device, so later reports under its key are
    // ignored. Reports already queued stay readable through the handle until the entry is erased.
    dev.present = false;
    dev.readNotify = false;
    postNotice(HidNotification::DeviceRemoved, handle);
    postNotice(HidNotification::DeviceListChanged, 0);
    // The count is zero here when no listener is connected, since postNotice then queues nothing.
    // Otherwise releaseNotice or dropNotices erases the entry later.
    if (dev.pendingNotices == 0)
        m_devices.erase(handle);   // nobody will ask about it any more
}

void HidLibrary::onInput(HidBackend *backend, const QString &key, const QByteArray &report)
{
    const int handle = findHandle(backend, key);
    if (!handle || !m_listener)
        return;
    Device &dev = m_devices[handle];
    // Reports that arrive while notification is off are discarded, not kept for a later reader.
    if (!dev.readNotify)
        return;
    if (static_cast<int>(dev.input.size()) >= kInputQueueLimit) {
        // Full: the newest reports win, and the notifications already posted
        // cover the reports now waiting.
        dev.input.pop_front();
        dev.input.push_back(report);
        return;
    }
    dev.input.push_back(report);
    postNotice(HidNotification::ReportWaiting, handle);
}

void HidLibrary::onUnavailable(HidBackend *backend, const QString &key, const QString &reason)
{
    QString name = key;
    if (const int handle = findHandle(backend, key)) {
        const QByteArray &product = m_devices[handle].info.productName;
        if (!product.isEmpty())
            name = decodeWindows1252(product);
    }
    emit deviceUnavailable(name, reason);
}

// --- notifications -----------------------------------------------------------

void HidLibrary::postNotice(HidNotification notification, int handle)
{
    if (!m_listener)
        return;
    // DeviceListChanged names no device, so it is left out of the count; deliverNext makes the
    // same exception when it releases a notice.
    if (notification != HidNotification::DeviceListChanged) {
        if (Device *dev = device(handle))
            ++dev->pendingNotices;
    }
    m_notices.push_back({notification, handle});
    scheduleDelivery();
}

void HidLibrary::scheduleDelivery()
{
    // At most one delivery is outstanding per generation. Further notices just join the queue, and
    // deliverNext schedules again as long as some remain.
    if (m_deliveryScheduled || m_notices.empty())
        return;
    m_deliveryScheduled = true;
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(this, [this, generation] { deliverNext(generation); },
                              Qt::QueuedConnection);
}

void HidLibrary::deliverNext(quint64 generation)
{
    // This test must come before the flag is cleared: after a cancellation m_deliveryScheduled
    // belongs to the new generation, and clearing it here would let a second delivery be scheduled
    // beside the first.
    if (generation != m_generation)
        return;   // cancelled by Disconnect or a new Connect
    m_deliveryScheduled = false;
    if (m_notices.empty() || !m_listener)
        return;
    const Notice notice = m_notices.front();
    m_notices.pop_front();
    // The next one waits for the next turn of the event loop, like any
    // posted message; user events and timers run in between.
    scheduleDelivery();

    // No lock is held during the call, so the listener may call vendorId or disconnectListener,
    // which take the mutex. The notice still counts as pending, which keeps the entry of a removed
    // device alive until the listener returns.
    m_listener->hidNotification(notice.notification, notice.handle);

    // The listener may have disconnected while handling it; that already
    // released every notice.
    if (generation == m_generation && notice.notification != HidNotification::DeviceListChanged)
        releaseNotice(notice.handle);
}

void HidLibrary::releaseNotice(int handle)
{
    std::lock_guard<std::mutex> lock(m_devicesMutex);
    const auto it = m_devices.find(handle);
    if (it == m_devices.end())
        return;
    Device &dev = it->second;
    if (dev.pendingNotices > 0)
        --dev.pendingNotices;
    // The last notice about a departed device has been delivered, so its entry goes and its handle
    // becomes free.
    if (!dev.present && dev.pendingNotices == 0)
        m_devices.erase(it);
}

void HidLibrary::dropNotices()
{
    std::lock_guard<std::mutex> lock(m_devicesMutex);
    // Deliveries already posted to the event loop cannot be recalled; they carry the old number
    // and return without effect.
    ++m_generation;
    m_deliveryScheduled = false;
    m_notices.clear();
    for (auto it = m_devices.begin(); it != m_devices.end();) {
        Device &dev = it->second;
        dev.pendingNotices = 0;
        dev.input.clear();
        // Read notification does not outlive the listener that asked for it: the backend is told
        // to stop, and the next listener must switch it on again.
        if (dev.readNotify) {
            dev.readNotify = false;
            dev.backend->setReadEnabled(dev.info.key, false);
        }
        if (!dev.present)
            it = m_devices.erase(it);
        else
            ++it;
    }
}

bool HidLibrary::connectListener(HidListener *listener)
{
    if (!listener)
        return false;
    dropNotices();   // a new listener starts from a clean slate
    // Must be set before the loop, because postNotice discards notices while there is no listener.
    // With devices 1 and 2 present, the queue becomes plugged 1, plugged 2, list changed 0.
    m_listener = listener;
    for (const int handle : presentHandles())
        postNotice(HidNotification::DevicePlugged, handle);
    postNotice(HidNotification::DeviceListChanged, 0);
    return true;
}

bool HidLibrary::disconnectListener()
{
    dropNotices();
    m_listener = nullptr;
    return true;
}

// --- queries -------------------------------------------------------------

int HidLibrary::vendorId(int handle)
{
    std::lock_guard<std::mutex> lock(m_devicesMutex);
    const Device *dev = device(handle);
    return dev ? dev->info.vendorId : 0;
}

int HidLibrary::productId(int handle)
{
    std::lock_guard<std::mutex> lock(m_devicesMutex);
    const Device *dev = device(handle);
    return dev ? dev->info.productId : 0;
}

bool HidLibrary::copyText(const QByteArray &text, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return false;
    // Up to the first zero byte, cut to leave room for the terminator; the
    // bytes after the terminator stay as they were.
    int length = text.indexOf('\0');
    if (length < 0)
        length = text.size();
    // One byte is kept for the terminator: 20 characters into a 17-byte buffer give 16 characters
    // and a zero at index 16. Empty text gives an empty string and still returns true.
    length = std::min(length, size - 1);
    if (length > 0)
        std::memcpy(buffer, text.constData(), static_cast<size_t>(length));
    buffer[length] = '\0';
    return true;
}

bool HidLibrary::productName(int handle, char *buffer, int size)
{
    const Device *dev = device(handle);
    return dev && copyText(dev->info.productName, buffer, size);
}

bool HidLibrary::serialNumber(int handle, char *buffer, int size)
{
    const Device *dev = device(handle);
    return dev && copyText(dev->info.serialNumber, buffer, size);
}

int HidLibrary::findDevice(int vendorId, int productId)
{
    std::lock_guard<std::mutex> lock(m_devicesMutex);
    return firstPresent(vendorId, productId);
}

// --- reports -------------------------------------------------------------

bool HidLibrary::setReadNotification(int handle, bool enabled)
{
    Device *dev = device(handle);
    if (!dev || !dev->present)
        return false;
    // The backend hears only of real changes; asking for the state already in force succeeds
    // without a call.
    if (dev->readNotify != enabled) {
        dev->readNotify = enabled;
        dev->backend->setReadEnabled(dev->info.key, enabled);
    }
    return true;
}

bool HidLibrary::write(int handle, const unsigned char *report)
{
    if (!report)
        return false;
    std::lock_guard<std::mutex> lock(m_devicesMutex);
    const Device *dev = device(handle);
    if (!dev || !dev->present)
        return false;
    // The report is fitted to the length the device declares. With 9, the first 9 bytes of the
    // caller's buffer go out; with 65, its 10 bytes are followed by 55 zeros. The minimum of 1
    // keeps the report number when no length is known.
    const int length = std::max(1, dev->info.outputReportLength);
    QByteArray bytes(length, '\0');
    std::memcpy(bytes.data(), report, static_cast<size_t>(std::min(length, kReportBufferSize)));
    dev->backend->write(dev->info.key, bytes);
    return true;
}

bool HidLibrary::read(int handle, unsigned char *buffer)
{
    return readReport(handle, buffer) >= 0;
}

int HidLibrary::readReport(int handle, unsigned char *buffer)
{
    Device *dev = device(handle);
    // Presence is not required here, so a listener can still collect the reports of a device that
    // has just left.
    if (!dev || !buffer || dev->input.empty())
        return -1;
    const QByteArray report = std::move(dev->input.front());
    dev->input.pop_front();
    // A 64-byte report copies 10 bytes and returns 64; a 3-byte one overwrites only the first 3
    // and returns 3. An empty report returns 0, which read counts as success.
    const int length = std::min<int>(report.size(), kReportBufferSize);
    if (length > 0)
        std::memcpy(buffer, report.constData(), static_cast<size_t>(length));
    return static_cast<int>(report.size());
}

int HidLibrary::usagePage(int handle)
{
    const Device *dev = device(handle);
    return dev ? dev->info.usagePage : 0;
}

bool HidLibrary::flushWrites(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    bool all = true;
    for (auto &backend : m_backends)
        all = backend->flushWrites(std::max<int>(0, timeoutMs - int(clock.elapsed()))) && all;
    return all;
}

void HidLibrary::setWriterPriority(int priority)
{
    // Kept as well as passed on, so that addBackend can give it to later backends; negative values
    // become 0.
    m_writerPriority = std::max(0, priority);
    for (auto &backend : m_backends)
        backend->setWriterPriority(m_writerPriority);
}

} // namespace jdl
