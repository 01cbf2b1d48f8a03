/*
 * Plays the part of a light board in software: reports go in through write() and a DeviceWriter,
 * which calls back into receive(), where they are logged and answered with signals. plug() creates
 * the writer and unplug() takes it away; a generation number, raised at each removal, lets
 * receive() tell a report of an earlier plug from a current one. m_mutex guards the shared state
 * and is not recursive, so posting to a writer, waiting for it, stopping it and emitting signals
 * happen after it is released. Where both mutexes are needed, m_priorityMutex comes first.
 * Arrivals and removals are announced once start() has run.
 */
#include "device/virtualboard.h"

#include "device/devicewriter.h"
#include "device/hidinterface.h"
#include "core/steadyclock.h"
#include "core/textfile.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace jdl {

namespace {

// Encodes before cutting, so maxLength counts bytes of the encoded text.
QByteArray singleByte(const QString &text, int maxLength)
{
    return encodeWindows1252(text).left(maxLength);
}

} // namespace

VirtualBoard::VirtualBoard(QObject *parent) : VirtualBoard(key(), QStringLiteral("VB0001"), parent)
{
}

VirtualBoard::VirtualBoard(const QString &deviceKey, const QString &serial, QObject *parent)
    : HidBackend(parent),
      m_key(deviceKey),
      m_productName(singleByte(QStringLiteral("Jeu de lumiere"), kMaxProductNameLength)),
      m_serialNumber(singleByte(serial, kMaxSerialNumberLength))
{
    // Lets the signals that carry a HidDeviceInfo cross threads through queued connections.
    qRegisterMetaType<jdl::HidDeviceInfo>();
}

// Goes through the same steps as unplug() but announces no removal. The writer's functions capture
// this, so it has to be stopped before the members go.
VirtualBoard::~VirtualBoard()
{
    std::shared_ptr<DeviceWriter> writer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        writer = takeWriterLocked();
    }
    m_unplugged.notify_all();
    if (writer)
        writer->stop();
}

QString VirtualBoard::key()
{
    return QStringLiteral("virtual:board");
}

HidDeviceInfo VirtualBoard::infoLocked() const
{
    HidDeviceInfo info;
    info.key = m_key;
    info.vendorId = kBoardVendorId;
    info.productId = kBoardProductId;
    info.productName = m_productName;
    info.serialNumber = m_serialNumber;
    info.outputReportLength = kReportLength;
    info.usagePage = kUsagePage;
    info.usage = kUsage;
    return info;
}

// The caller holds m_mutex and must afterwards, with it released, notify m_unplugged and stop the
// returned writer. Moving out of m_writer leaves it null, which the accessors take as unplugged.
std::shared_ptr<DeviceWriter> VirtualBoard::takeWriterLocked()
{
    // A new generation ends the stall of a write in progress.
    ++m_plugGeneration;
    m_plugged = false;
    m_readEnabled = false;
    return std::move(m_writer);
}

void VirtualBoard::start()
{
    std::optional<HidDeviceInfo> present;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_started)
            return;
        // m_started and m_plugged change under the same mutex, so a board plugged around this
        // moment is announced once: here if plug() came first, by plug() otherwise.
        m_started = true;
        if (m_plugged)
            present = infoLocked();
    }
    if (present)
        emit deviceArrived(*present);
}

void VirtualBoard::plug()
{
    HidDeviceInfo info;
    bool announce = false;
    std::shared_ptr<DeviceWriter> writer;
    // Held until the new writer has its priority, so that a setWriterPriority() running at the
    // same time applies its value after this one.
    std::unique_lock<std::mutex> priorityLock(m_priorityMutex);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_plugged)
            return;
        m_plugged = true;
        // Plugging does not raise the number, removal does. The first plug gets 0, its removal
        // makes it 1, and a late report still carrying 0 no longer matches.
        const quint64 generation = m_plugGeneration;
        // The first function may wait out a stall and the last one may not. With mayWait set,
        // receive() returns Written in every case, so the first reports success even for a dropped
        // report.
        m_writer = std::make_shared<DeviceWriter>(
            [this, generation](const QByteArray &report) {
                return receive(report, generation, true) == int(DeviceWriter::Attempt::Written);
            },
            DeviceWriter::FailureHandler(), QStringLiteral("jdl-writer-") + QString::fromLatin1(infoLocked().serialNumber),
            [this, generation](const QByteArray &report) {
                return DeviceWriter::Attempt(receive(report, generation, false));
            });
        writer = m_writer;
        info = infoLocked();
        announce = m_started;
    }
    // Outside the board's lock: asking the desktop's service takes a while.
    if (m_writerPriority > 0)
        writer->setRealtimePriority(m_writerPriority);
    // Released before the signal: a directly connected slot that calls setWriterPriority() would
    // otherwise lock this mutex twice on one thread.
    priorityLock.unlock();
    if (announce)
        emit deviceArrived(info);
}

void VirtualBoard::unplug()
{
    std::shared_ptr<DeviceWriter> writer;
    bool announce = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_plugged)
            return;
        writer = takeWriterLocked();
        announce = m_started;
    }
    // Wakes a write that is waiting out a stall in receive(); without this it would go on until
    // the delay ran out, after the writer was told to stop.
    m_unplugged.notify_all();
    if (writer)
        writer->stop();
    if (announce)
        emit deviceRemoved(m_key);
}

bool VirtualBoard::isPlugged() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_plugged;
}

// A report for another key, or for an unplugged board, is dropped without notice.
void VirtualBoard::write(const QString &deviceKey, const QByteArray &report)
{
    std::shared_ptr<DeviceWriter> writer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (deviceKey == m_key && m_plugged)
            writer = m_writer;
    }
    // Outside the board's lock: the writer may receive the report at once.
    // Unplugged meanwhile, the writer is stopped or the report dropped.
    if (writer)
        writer->post(report);
}

// Ignored while unplugged, and cleared by takeWriterLocked(), so reading has to be enabled again
// after each plug.
void VirtualBoard::setReadEnabled(const QString &deviceKey, bool enabled)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (deviceKey == m_key && m_plugged)
        m_readEnabled = enabled;
}

bool VirtualBoard::flushWrites(int timeoutMs)
{
    std::shared_ptr<DeviceWriter> writer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        writer = m_writer;
    }
    // Waits without m_mutex, because receive() needs it to get the reports written. With no writer
    // there is nothing to flush, which counts as success.
    return !writer || writer->waitUntilWritten(timeoutMs);
}

void VirtualBoard::setWriterPriority(int priority)
{
    std::shared_ptr<DeviceWriter> writer;
    std::lock_guard<std::mutex> priorityLock(m_priorityMutex);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_writerPriority = std::max(0, priority);
        writer = m_writer;
    }
    // Writing m_writerPriority takes both mutexes, so holding m_priorityMutex is enough to read it
    // here. Zero is passed on too, since this writer may have been given a higher value before.
    if (writer)
        writer->setRealtimePriority(m_writerPriority);
}

ThreadScheduling VirtualBoard::writerScheduling() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writer ? m_writer->scheduling() : ThreadScheduling::Normal;
}

// This counter and those below belong to the current writer, so they read 0 once unplugged and
// start afresh with the next plug. m_received belongs to the board and carries on.
quint64 VirtualBoard::reportsReplaced() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writer ? m_writer->replacedCount() : 0;
}

quint64 VirtualBoard::reportsQueuedBehind() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writer ? m_writer->queuedBehindCount() : 0;
}

quint64 VirtualBoard::reportsWrittenAtOnce() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writer ? m_writer->writtenAtOnceCount() : 0;
}

quint64 VirtualBoard::reportsHandedToThread() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writer ? m_writer->handedToThreadCount() : 0;
}

int VirtualBoard::reportsWaiting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writer ? m_writer->pendingCount() : 0;
}

int VirtualBoard::receive(const QByteArray &report, quint64 plugGeneration, bool mayWait)
{
    constexpr int kWritten = int(DeviceWriter::Attempt::Written);
    QByteArray reply;
    bool lampReport = false;
    quint8 pattern = 0;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // A report from an earlier plug skips the stall and is dropped below.
        if (m_writeDelayMs > 0 && m_plugGeneration == plugGeneration) {
            if (!mayWait)
                return int(DeviceWriter::Attempt::WouldWait);
            // The wait releases m_mutex, so accessors and unplug() keep working meanwhile. The
            // delay is read once: a later setWriteDelay() does not shorten a stall under way.
            m_unplugged.wait_for(lock, std::chrono::milliseconds(m_writeDelayMs),
                                 [&] { return m_plugGeneration != plugGeneration; });
        }
        // Tested after the wait, during which the board may have been removed. Such a report is
        // neither logged nor counted, yet returns Written so that the writer sees no failure.
        if (m_plugGeneration != plugGeneration)
            return kWritten;   // pulled out while the report was on its way

        m_log.push_back({steadyClockNs(), report});
        if (static_cast<int>(m_log.size()) > kLogLimit)
            m_log.pop_front();
        ++m_received;

        // Byte 0 is the report number and byte 1 the command. A report too short to hold a command
        // gives -1 and is still logged. The cast to quint8 keeps bytes above 127 from turning
        // negative.
        const int command = report.size() > 1 ? static_cast<quint8>(report.at(1)) : -1;
        const quint8 argument = report.size() > 2 ? static_cast<quint8>(report.at(2)) : 0;
        // At -200 this is 0xFF38, so command 3 answers 56 and command 4 answers 255; at 235 they
        // answer 235 and 0.
        const auto raw = static_cast<quint16>(static_cast<qint16>(m_temperature));
        // Stays -1 when there is nothing to answer; real reply bytes lie between 0 and 255.
        int data = -1;
        switch (command) {
        case 1:
            m_lastOutput = argument;
            lampReport = true;
            pattern = argument;
            break;
        case 2: data = m_firmwareVersion; break;
        case 3: data = raw & 0xFF; break;
        case 4: data = (raw >> 8) & 0xFF; break;
        default: break;
        }
        if (data >= 0 && m_readEnabled) {
            reply = QByteArray(kReportLength, '\0');
            reply[1] = static_cast<char>(command);
            reply[2] = static_cast<char>(data);
        }
    }
    // Emitted with m_mutex released, so a directly connected slot can call the accessors without
    // deadlock.
    if (lampReport)
        emit outputReceived(pattern);
    if (!reply.isEmpty())
        emit inputReport(m_key, reply);
    return kWritten;
}

QString VirtualBoard::productName() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return decodeWindows1252(m_productName);
}

void VirtualBoard::setProductName(const QString &name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_productName = singleByte(name, kMaxProductNameLength);
}

QString VirtualBoard::serialNumber() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return decodeWindows1252(m_serialNumber);
}

void VirtualBoard::setSerialNumber(const QString &serial)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_serialNumber = singleByte(serial, kMaxSerialNumberLength);
}

int VirtualBoard::firmwareVersion() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_firmwareVersion;
}

void VirtualBoard::setFirmwareVersion(int version)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The version has to fit the single data byte of the reply to command 2: 300 becomes 255.
    m_firmwareVersion = std::clamp(version, 0, 255);
}

int VirtualBoard::temperature() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_temperature;
}

void VirtualBoard::setTemperature(int tenths)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The range also fits 16 bits, so the narrowing cast in receive() loses nothing.
    m_temperature = std::clamp(tenths, kMinTemperature, kMaxTemperature);
}

void VirtualBoard::setWriteDelay(int milliseconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writeDelayMs = std::max(0, milliseconds);
}

int VirtualBoard::writeDelay() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writeDelayMs;
}

std::vector<VirtualBoard::LoggedReport> VirtualBoard::log() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_log.begin(), m_log.end()};
}

std::vector<VirtualBoard::LoggedReport> VirtualBoard::takeLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Moving out and clearing under one lock means that no report is lost or returned twice
    // between two calls. m_received is left as it is.
    std::vector<LoggedReport> taken(std::make_move_iterator(m_log.begin()), std::make_move_iterator(m_log.end()));
    m_log.clear();
    return taken;
}

quint64 VirtualBoard::reportsReceived() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

quint8 VirtualBoard::lastOutput() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastOutput;
}

} // namespace jdl
