#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>

namespace jdl {

// A device as a backend sees it. key identifies it within its backend (the
// hidraw path for real devices).
struct HidDeviceInfo
{
    QString key;
    int vendorId = 0;
    int productId = 0;
    QByteArray productName;    // single-byte text
    QByteArray serialNumber;   // single-byte text
    int outputReportLength = 9;   // report number included
    int usagePage = 0;            // of the first top-level collection, 0 unknown
    int usage = 0;
};

// A source of HID devices: real ones through hidapi, or the virtual board.
// Signals may be emitted from any thread; receivers use queued connections.
// write() never blocks: the report is queued for the device's own writer.
class HidBackend : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~HidBackend() override = default;

    // Starts reporting devices (already present ones first).
    virtual void start() = 0;
    // Queues one output report (report number first, exactly the device's
    // output report length).
    virtual void write(const QString &key, const QByteArray &report) = 0;
    // Starts or stops delivering the device's input reports.
    virtual void setReadEnabled(const QString &key, bool enabled) = 0;
    // Waits at most timeoutMs for the reports queued so far to be written.
    // True when they all were (a backend with no writer of its own: at once).
    virtual bool flushWrites(int timeoutMs)
    {
        (void)timeoutMs;
        return true;
    }
    // Real-time priority for the devices' writer threads, those open now and
    // those to come (see DeviceWriter::setRealtimePriority); 0: the ordinary
    // class. A backend with no writer of its own ignores it.
    virtual void setWriterPriority(int priority) { (void)priority; }

signals:
    void deviceArrived(const jdl::HidDeviceInfo &info);
    void deviceRemoved(const QString &key);
    // An input report, report number in byte 0.
    void inputReport(const QString &key, const QByteArray &report);
    // The device is present but could not be opened (a French reason).
    void deviceUnavailable(const QString &key, const QString &reason);
};

} // namespace jdl

Q_DECLARE_METATYPE(jdl::HidDeviceInfo)
