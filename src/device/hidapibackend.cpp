/*
 * Keeps a table of HID devices, keyed by node path, in step with what hidapi enumerates, and
 * carries reports to and from them. The control thread runs a loop that alternates queued commands
 * with enumerations; public calls only record what is wanted under m_mutex and queue a command for
 * the slow part. A written report waits in the device's pendingWrites until openDevice() has made
 * a handle and a DeviceWriter, and goes straight to that writer afterwards. Failures in the reader
 * or writer threads come back as commands too. m_mutex is not recursive, so commands run and
 * signals are emitted with it released.
 */
#include "device/hidapibackend.h"

#include "device/devicenodewatch.h"

#include "core/threadname.h"

#include "device/devicewriter.h"
#include "core/textfile.h"

#include <QMetaType>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace jdl {

namespace {

using Clock = std::chrono::steady_clock;

// hidraw never carries more than this in one report.
constexpr int kMaxReportBytes = 4096;

// Turns the errno of a failed open into the message shown with deviceUnavailable. The codes are
// grouped by what the user can do about them: rights, another program holding the device, or a
// device that left between the enumeration and the open.
QString openFailureReason(int errorNumber, const std::string &path)
{
    const QString node = QString::fromStdString(path);
    if (errorNumber == EACCES || errorNumber == EPERM)
        return QStringLiteral("Accès refusé à la carte (droits sur %1)").arg(node);
    if (errorNumber == EBUSY)
        return QStringLiteral("Carte occupée par un autre programme (%1)").arg(node);
    if (errorNumber == ENOENT || errorNumber == ENODEV || errorNumber == ENXIO)
        return QStringLiteral("Carte introuvable (%1)").arg(node);
    // Zero means no system code came with the failure, so the last message leaves the number out.
    if (errorNumber != 0)
        return QStringLiteral("Ouverture de la carte impossible (%1, erreur système %2)").arg(node).arg(errorNumber);
    return QStringLiteral("Ouverture de la carte impossible (%1)").arg(node);
}

} // namespace

// Walks the descriptor item by item, keeping the global state as it goes, and adds up the bits of
// the Output items per report number. The largest total gives the report length. For example 75
// 08, 95 40, 91 02 is size 8, count 64, Output: 512 bits, so 64 bytes, and a length of 65 with the
// report number. A truncated item ends the walk, and what was read before it still counts.
ReportLayout describeReports(const QByteArray &descriptor)
{
    ReportLayout layout;
    // The values that a Push item saves and a Pop item restores. Size and count are 64 bits wide
    // so that the product of two 32-bit values cannot overflow.
    struct Globals {
        std::uint64_t reportSize = 0;
        std::uint64_t reportCount = 0;
        std::uint32_t reportId = 0;
        std::uint32_t usagePage = 0;
    };
    Globals globals;
    std::uint32_t usage = 0;
    bool collectionSeen = false;
    std::vector<Globals> stack;
    // Bits of output data per report number; unnumbered reports all fall under 0.
    std::map<std::uint32_t, std::uint64_t> outputBits;
    const auto byteAt = [&descriptor](int i) { return static_cast<std::uint8_t>(descriptor.at(i)); };
    const int n = descriptor.size();
    int i = 0;
    while (i < n) {
        const std::uint8_t prefix = byteAt(i);
        if (prefix == 0xFE) {   // long item: size, tag, data
            if (i + 1 >= n)
                break;
            // Skips the three header bytes and the data. This may step past the end, which the
            // loop condition catches.
            i += 3 + byteAt(i + 1);
            continue;
        }
        // The two low bits give the data size, where 3 stands for four bytes. Prefix 0x95, for
        // instance, has size 1, type 1 (global) and tag 9, the report count.
        const int size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        // Checked before any data byte is read, since QByteArray::at() must not be given an index
        // past the end.
        if (i + 1 + size > n)
            break;
        // Item data is little-endian: the first byte is the lowest.
        std::uint32_t value = 0;
        for (int k = 0; k < size; ++k)
            value |= static_cast<std::uint32_t>(byteAt(i + 1 + k)) << (8 * k);
        const int type = (prefix >> 2) & 3;
        const int tag = (prefix >> 4) & 0xF;
        // This has to come before the usage is cleared below, because the Collection is itself a
        // main item and would wipe the usage that describes it.
        if (type == 0 && tag == 0xA && !collectionSeen) {   // the first Collection
            collectionSeen = true;
            // A four-byte usage holds its page in the upper half: 0x000C0001 gives page 0x0C and
            // usage 1. Otherwise the current global page applies.
            layout.usagePage = usage > 0xFFFF ? int(usage >> 16) : int(globals.usagePage);
            layout.usage = int(usage & 0xFFFF);
        }
        if (type == 2 && tag == 0x0)   // Usage (local); 4 bytes carry their own page
            usage = size == 4 ? value : value & 0xFFFF;
        else if (type == 0)
            usage = 0;   // locals end with each main item
        if (type == 0 && tag == 0x9) {   // Output
            // A report may be built from several Output items, so their bits add up. Both the item
            // and the sum are capped at 4096 bytes' worth, which keeps absurd sizes from
            // overflowing the sum or the int conversion at the end.
            std::uint64_t &bits = outputBits[globals.reportId];
            bits = std::min<std::uint64_t>(bits + std::min<std::uint64_t>(globals.reportSize * globals.reportCount,
                                                                          8u * kMaxReportBytes),
                                           8u * kMaxReportBytes);
        } else if (type == 1) {   // global items
            switch (tag) {
            case 0x0: globals.usagePage = value; break;
            case 0x7: globals.reportSize = value; break;
            // A single Report ID item is enough to make the device's reports numbered; the reader
            // relies on this to know whether byte 0 is already there.
            case 0x8: globals.reportId = value; layout.numbered = true; break;
            case 0x9: globals.reportCount = value; break;
            case 0xA: stack.push_back(globals); break;
            case 0xB:
                // A Pop without a matching Push is ignored and leaves the globals as they are.
                if (!stack.empty()) {
                    globals = stack.back();
                    stack.pop_back();
                }
                break;
            default: break;
            }
        }
        i += 1 + size;
    }
    std::uint64_t largest = 0;
    for (const auto &entry : outputBits)
        largest = std::max(largest, entry.second);
    // Bits are rounded up to whole bytes, and one byte is added for the report number even when
    // the device uses none. Without output bits the default length stays.
    if (largest > 0)
        layout.outputReportLength = 1 + static_cast<int>((largest + 7) / 8);
    return layout;
}

QByteArray HidapiBackend::toSingleByte(const std::wstring &text)
{
    return encodeWindows1252(QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size())));
}

// One device the last enumeration found.
struct HidapiBackend::Device
{
    // As enumerated on arrival. poll() compares later enumerations with it to notice that another
    // device took over the node.
    HidapiDeviceEntry entry;
    HidDeviceInfo info;
    bool numbered = false;

    // Under the backend's mutex:
    void *handle = nullptr;
    // Set and cleared together with handle. Shared so that flushWrites() can wait on it with the
    // mutex released while the device is being closed.
    std::shared_ptr<DeviceWriter> writer;
    std::deque<QByteArray> pendingWrites;   // written before the device was open
    // True while an openDevice command is queued or running, so that a burst of writes queues one
    // command and not one per report.
    bool openRequested = false;
    // Remembered even while the device is closed; openDevice() starts the reader from it.
    bool readWanted = false;

    // Control thread only:
    std::thread reader;
    // Atomic because the reader thread polls it while another thread sets it.
    std::atomic<bool> stopReading{false};
    bool openFailed = false;
    Clock::time_point lastOpenFailure;
};

HidapiBackend::HidapiBackend(std::unique_ptr<HidapiCalls> calls, int pollIntervalMs, QObject *parent)
    : HidBackend(parent), m_calls(std::move(calls)), m_pollIntervalMs(std::max(1, pollIntervalMs))
{
    // Needed for the device signals to cross threads: they are emitted on the control thread, and
    // a queued connection has to copy their HidDeviceInfo argument.
    qRegisterMetaType<jdl::HidDeviceInfo>();
    // Only the system's devices have nodes to watch.
    if (dynamic_cast<SystemHidapiCalls *>(m_calls.get())) {
        m_nodeWatch = std::make_unique<DeviceNodeWatch>();
        if (!m_nodeWatch->isOpen())
            m_nodeWatch.reset();
    }
}

HidapiBackend::~HidapiBackend()
{
    {
        // The flag is set under the mutex so that the control thread cannot miss it between
        // testing its wait condition and falling asleep. From here on postCommandLocked() refuses
        // new commands, including those of readers and writers that fail during the shutdown.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_commands.clear();
    }
    m_wake.notify_all();
    if (m_nodeWatch)
        m_nodeWatch->wake();
    if (m_control.joinable())
        m_control.join();

    // The control thread is gone: this thread now owns every device.
    std::map<QString, DevicePtr> devices;
    {
        // Taken out of the map first because closeDevice() locks the mutex itself, and must not
        // hold it while it joins threads.
        std::lock_guard<std::mutex> lock(m_mutex);
        devices.swap(m_devices);
    }
    for (auto &entry : devices)
        closeDevice(*entry.second);
    if (m_writerAbandoned) {
        // A write is still inside hidapi: leave it, and what it uses, to the exit.
        (void)m_calls.release();
        return;
    }
    if (m_initialised)
        m_calls->exit();
}

// Waits in passes: each one takes a snapshot of the devices and waits for their writers, and
// another pass follows while a report was still waiting for its device to open. The deadline is
// shared by all the devices, not granted to each. Even with a timeout of 0 one full pass is made.
bool HidapiBackend::flushWrites(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    for (;;) {
        std::vector<DevicePtr> devices;
        bool opening = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const auto &entry : m_devices) {
                devices.push_back(entry.second);
                // Noted before the writers are looked at: if a device opens in between, its
                // reports move to the writer and the next pass waits for them there.
                opening = opening || !entry.second->pendingWrites.empty();
            }
        }
        bool written = true;
        for (const DevicePtr &device : devices) {
            std::shared_ptr<DeviceWriter> writer;   // kept alive even if the device closes meanwhile
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                writer = device->writer;
            }
            // What remains of the common deadline; once it has passed, a writer is asked for its
            // state with a wait of 0.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (writer && !writer->waitUntilWritten(int(std::max<qint64>(0, left.count()))))
                written = false;
        }
        if (!opening)
            return written;
        if (Clock::now() >= deadline)
            return false;
        // Reports waiting for their device to open: the control thread is on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void HidapiBackend::start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_started || m_stopping)
        return;
    m_started = true;
    m_control = std::thread([this] {
        nameCurrentThread("jdl-hid");
        run();
    });
}

void HidapiBackend::postCommand(std::function<void()> command)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        postCommandLocked(std::move(command));
    }
}

// The caller holds m_mutex. A command posted before start() or during the shutdown is dropped. The
// control thread sleeps either on the condition variable or in the node watch, so both are woken.
void HidapiBackend::postCommandLocked(std::function<void()> command)
{
    if (m_stopping || !m_started)
        return;
    m_commands.push_back(std::move(command));
    m_wake.notify_one();
    if (m_nodeWatch)
        m_nodeWatch->wake();
}

// The shared pointer keeps the Device alive for the caller after the lock is released, even if it
// leaves the map meanwhile. Null when the key is unknown.
HidapiBackend::DevicePtr HidapiBackend::find(const QString &key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_devices.find(key);
    return it == m_devices.end() ? nullptr : it->second;
}

// Each pass sleeps until a command, a node change or the next poll is due, runs at most one
// command, then enumerates if it is time. Because the poll is checked after each command, a steady
// stream of commands cannot starve it. When hidapi does not initialise, the thread ends and no
// device is ever reported.
void HidapiBackend::run()
{
    if (!m_calls->init()) {
        emit deviceUnavailable(QStringLiteral("hidapi"),
                               QStringLiteral("Impossible d'initialiser l'accès aux périphériques USB HID"));
        return;
    }
    m_initialised = true;
    // Already due, so the first enumeration happens without waiting.
    auto nextPoll = Clock::now();
    auto settledAt = Clock::now() + std::chrono::milliseconds(kSettleMs);   // the start counts as a change
    for (;;) {
        std::function<void()> command;
        if (m_nodeWatch) {
            bool idle = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                idle = !m_stopping && m_commands.empty();
            }
            // A command posted meanwhile has woken the watch already.
            if (idle && m_nodeWatch->waitUntil(nextPoll)) {
                // udev tells of a node once it may be opened: no settling.
                nextPoll = Clock::now();
                if (!m_nodeWatch->tellsReadyNodes())
                    settledAt = nextPoll + std::chrono::milliseconds(kSettleMs);
            }
        }
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_nodeWatch)
                m_wake.wait_until(lock, nextPoll, [this] { return m_stopping || !m_commands.empty(); });
            if (m_stopping)
                return;
            // Only taken from the queue here; it runs after the lock is released, because the
            // commands lock the mutex themselves.
            if (!m_commands.empty()) {
                command = std::move(m_commands.front());
                m_commands.pop_front();
            }
        }
        if (command)
            command();
        if (Clock::now() >= nextPoll) {
            poll();
            const auto now = Clock::now();
            // With a watch, a change is followed by enumerations every m_pollIntervalMs for
            // kSettleMs, then by the slower safety interval. Without one, the short interval
            // applies throughout.
            const bool settling = !m_nodeWatch || now < settledAt;
            nextPoll = now + std::chrono::milliseconds(settling ? m_pollIntervalMs : kWatchedPollIntervalMs);
        }
    }
}

// Departures are handled before arrivals, so a node taken over by another device gives
// deviceRemoved and then deviceArrived under the same key.
void HidapiBackend::poll()
{
    std::map<QString, HidapiDeviceEntry> seen;
    // An entry without a path cannot be opened and is skipped. When a path is listed more than
    // once, emplace() keeps the first entry.
    for (auto &entry : m_calls->enumerate()) {
        if (!entry.path.empty())
            seen.emplace(QString::fromStdString(entry.path), std::move(entry));
    }

    std::vector<QString> gone;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto &[key, device] : m_devices) {
            const auto it = seen.find(key);
            // Another device on the same node means the old one left.
            if (it == seen.end() || it->second.vendorId != device->entry.vendorId
                || it->second.productId != device->entry.productId
                || it->second.serialNumber != device->entry.serialNumber)
                gone.push_back(key);
        }
    }
    // Done after the loop above: removeDevice() locks the mutex and erases from the map that was
    // being walked.
    for (const QString &key : gone)
        removeDevice(key);

    for (const auto &[key, entry] : seen) {
        if (find(key))
            continue;
        auto device = std::make_shared<Device>();
        device->entry = entry;
        const ReportLayout layout = describeReports(m_calls->reportDescriptor(entry.path));
        device->numbered = layout.numbered;
        device->info.key = key;
        device->info.vendorId = entry.vendorId;
        device->info.productId = entry.productId;
        device->info.productName = toSingleByte(entry.productName);
        device->info.serialNumber = toSingleByte(entry.serialNumber);
        device->info.outputReportLength = layout.outputReportLength;
        // hidapi's own reading first; the descriptor when hidapi has none.
        device->info.usagePage = entry.usagePage ? entry.usagePage : layout.usagePage;
        // Tests the page, not the usage, so that both values come from the same source.
        device->info.usage = entry.usagePage ? entry.usage : layout.usage;
        // Copied before the pointer is moved into the map. The signal follows the insertion, so a
        // receiver that writes at once finds the device.
        const HidDeviceInfo info = device->info;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_devices.emplace(key, std::move(device));
        }
        emit deviceArrived(info);
    }
}

// Queues under the mutex and leaves the opening to the control thread. The mutex also keeps
// reports in order while openDevice() hands the pending ones over. Posting under it is possible
// because the writer has no attempt sink: its failure handler, which locks the same mutex, then
// runs on the writer thread and not here.
void HidapiBackend::write(const QString &key, const QByteArray &report)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_devices.find(key);
    if (it == m_devices.end())
        return;
    Device &device = *it->second;
    if (device.writer) {
        device.writer->post(report);
        return;
    }
    // The device counts as busy until it is open, so one report of each kind waits: a second one
    // with the same first two bytes replaces the first.
    DeviceWriter::enqueueCoalescing(device.pendingWrites, report);
    if (!device.openRequested) {
        device.openRequested = true;
        postCommandLocked([this, key] { openDevice(key); });
    }
}

// Stores the wish and queues applyRead(), which reads it again when it runs. Enabling and
// disabling in quick succession therefore ends with the last value, whichever command runs first.
void HidapiBackend::setReadEnabled(const QString &key, bool enabled)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_devices.find(key);
    if (it == m_devices.end())
        return;
    it->second->readWanted = enabled;
    postCommandLocked([this, key] { applyRead(key); });
}

void HidapiBackend::setWriterPriority(int priority)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stored as well as applied, since openDevice() takes it for writers created later. Negative
    // values count as 0, the ordinary class.
    m_writerPriority = std::max(0, priority);
    postCommandLocked([this] { applyWriterPriority(); });
}

void HidapiBackend::applyWriterPriority()
{
    // The shared pointers are collected under the lock and used after it, so that changing a
    // thread's scheduling does not hold up write().
    std::vector<std::shared_ptr<DeviceWriter>> writers;
    int priority = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        priority = m_writerPriority;
        for (const auto &entry : m_devices) {
            if (entry.second->writer)
                writers.push_back(entry.second->writer);
        }
    }
    for (const auto &writer : writers)
        writer->setRealtimePriority(priority);
}

// Runs on the control thread, for the first write or for reading. Does nothing if the device has
// left or is already open. Every way out clears openRequested for a device still known, otherwise
// later writes would never ask for an opening again.
void HidapiBackend::openDevice(const QString &key)
{
    const DevicePtr device = find(key);
    if (!device)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (device->handle) {
            device->openRequested = false;
            return;
        }
    }
    const auto now = Clock::now();
    // Within kOpenRetryMs of a failure the waiting reports are dropped without a new attempt or
    // message: after a failure at 0 ms, a write handled at 1500 ms is lost and one at 2000 ms
    // tries again.
    if (device->openFailed && now - device->lastOpenFailure < std::chrono::milliseconds(kOpenRetryMs)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        device->pendingWrites.clear();
        device->openRequested = false;
        return;
    }

    int errorNumber = 0;
    void *handle = m_calls->open(device->entry.path, errorNumber);
    if (!handle) {
        device->openFailed = true;
        device->lastOpenFailure = now;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            device->pendingWrites.clear();
            device->openRequested = false;
        }
        emit deviceUnavailable(key, openFailureReason(errorNumber, device->entry.path));
        return;
    }
    device->openFailed = false;

    // Every report goes through the writer thread: a hidraw node cannot be
    // offered a report without waiting. Its write returns only once the USB
    // transfer is over (usbhid sends an output report synchronously, up to
    // its 5 s time-out on a stalled board), O_NONBLOCK does not change that,
    // and poll() always says the node is writable.
    HidapiCalls *calls = m_calls.get();
    // The sink holds the hidapi calls and the handle, not the Device, so a stuck write does not
    // depend on the table. The failure handler only posts a command: closing the device stops the
    // writer, which must not be done from its own thread.
    auto writer = std::make_unique<DeviceWriter>(
        [calls, handle](const QByteArray &report) {
            return calls->write(handle, reinterpret_cast<const unsigned char *>(report.constData()),
                                static_cast<size_t>(report.size()))
                >= 0;
        },
        [this, key, handle] { postCommand([this, key, handle] { dropFailedDevice(key, handle); }); },
        QStringLiteral("jdl-writer-") + QString::fromLatin1(device->info.serialNumber));

    int priority = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        priority = m_writerPriority;
    }
    // A later change comes as a command, after this one.
    if (priority > 0)
        writer->setRealtimePriority(priority);

    bool readWanted = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The handle, the writer and the handing over of the waiting reports form one step under
        // the lock. Otherwise a concurrent write() could post a newer report ahead of the older
        // ones.
        device->handle = handle;
        device->writer = std::move(writer);
        for (const QByteArray &report : device->pendingWrites)
            device->writer->post(report);
        device->pendingWrites.clear();
        device->openRequested = false;
        readWanted = device->readWanted;
    }
    // Started after the lock is released, because startReader() takes it again.
    if (readWanted)
        startReader(device, key);
}

// Brings the reader in line with the latest readWanted. Disabling joins the reader but leaves the
// device open for writing.
void HidapiBackend::applyRead(const QString &key)
{
    const DevicePtr device = find(key);
    if (!device)
        return;
    bool wanted = false;
    bool open = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        wanted = device->readWanted;
        open = device->handle != nullptr;
    }
    if (!wanted)
        stopReader(*device);
    else if (!open)
        openDevice(key);   // starts the reader once open
    else if (!device->reader.joinable())
        startReader(device, key);
}

void HidapiBackend::startReader(const DevicePtr &device, const QString &key)
{
    // A reader that ended on a failed read stays joinable until it is joined, so it is not started
    // a second time while its removal command is on the way.
    if (device->reader.joinable())
        return;
    void *handle = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        handle = device->handle;
    }
    if (!handle)
        return;
    // Reset before the thread exists; a stop request from an earlier reader would otherwise end
    // the new one at once.
    device->stopReading = false;
    HidapiCalls *calls = m_calls.get();
    Device *raw = device.get();   // joined before the device goes
    const bool numbered = device->numbered;
    device->reader = std::thread([this, calls, raw, handle, key, numbered] {
        nameCurrentThread("jdl-hid-read");
        std::vector<unsigned char> buffer(kMaxReportBytes + 1);
        while (!raw->stopReading) {
            // The time-out bounds how long stopReader() waits, as the stop flag is only looked at
            // between reads.
            const int count = calls->readTimeout(handle, buffer.data(), buffer.size(), kReadTimeoutMs);
            if (count < 0) {
                // The reader cannot close the device itself: closing joins this very thread.
                postCommand([this, key, handle] { dropFailedDevice(key, handle); });
                return;
            }
            // Nothing arrived within the time-out; go round to look at the stop flag.
            if (count == 0)
                continue;
            QByteArray report;
            report.reserve(count + 1);
            // Receivers thus find the report number in byte 0 for both kinds of device: an
            // unnumbered report of 8 bytes is passed on as 9, with a leading zero.
            if (!numbered)
                report.append('\0');   // hidraw leaves out the absent report number
            report.append(reinterpret_cast<const char *>(buffer.data()), count);
            emit inputReport(key, report);
        }
    });
}

// Returns once the reader has ended, at most about one read time-out later. Must not be called
// with m_mutex held, since the reader may be waiting for it in postCommand(). Harmless when no
// reader runs.
void HidapiBackend::stopReader(Device &device)
{
    device.stopReading = true;
    if (device.reader.joinable())
        device.reader.join();
}

// Ends the reader, then the writer, and closes the handle last, since both threads use it. Called
// on the control thread, or in the destructor once that thread has ended.
void HidapiBackend::closeDevice(Device &device)
{
    stopReader(device);
    std::shared_ptr<DeviceWriter> writer;
    void *handle = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Taken out under the lock, stopped outside it: the stop can last kWriterStopMs, and a
        // failing write needs the mutex to post its command.
        writer = std::move(device.writer);
        handle = device.handle;
        device.handle = nullptr;
        device.pendingWrites.clear();
    }
    if (writer && !writer->stop(kWriterStopMs)) {
        m_writerAbandoned = true;
        return;   // the stuck write still uses the device: it stays open
    }
    if (handle)
        m_calls->close(handle);
}

// Takes the device out of the table before closing it, and reports it removed only once its
// threads have been dealt with. A key already gone is ignored, so no second deviceRemoved is
// emitted.
void HidapiBackend::removeDevice(const QString &key)
{
    DevicePtr device;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_devices.find(key);
        if (it == m_devices.end())
            return;
        device = it->second;
        m_devices.erase(it);   // later writes find nothing
    }
    closeDevice(*device);
    emit deviceRemoved(key);
}

// The reader and the writer may both report the same failure. The first command removes the
// device; the second finds no device, or one whose handle differs, and does nothing.
void HidapiBackend::dropFailedDevice(const QString &key, void *handle)
{
    const DevicePtr device = find(key);
    bool current = false;
    if (device) {
        std::lock_guard<std::mutex> lock(m_mutex);
        current = device->handle == handle;
    }
    if (current)   // not already closed and opened again since
        removeDevice(key);
}

} // namespace jdl
