// Input reports of any length and number reach the console through the HID
// library: the library keeps at most its queue's worth (the newest win),
// copies at most the 10 bytes of the report buffer and tells the report's
// whole length. The board takes a report only as the answer to the request
// waiting (at least 3 bytes, the command that request sent in byte 1): a
// taken report is its buffer and decodes as such; any other leaves the
// buffer, the panels and the temperature as they were, and is counted.
// Output reports are cut the same way, whatever report length the device
// declares.

#include "device/boardwatcher.h"
#include "device/usbboard.h"
#include "fuzzcheck.h"
#include "device/hidbackend.h"
#include "device/hidinterface.h"
#include "device/hidlibrary.h"
#include "core/textnumbers.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QCoreApplication>
#include <QLocale>

#include <array>
#include <cstring>
#include <deque>
#include <memory>

using namespace jdl;

namespace {

using Buffer = UsbBoard::ReportBuffer;

// One board, whose input reports the fuzzer makes up.
class FuzzBackend : public HidBackend
{
public:
    int outputLength = 9;
    void start() override
    {
        HidDeviceInfo info;
        info.key = QStringLiteral("fuzz");
        info.vendorId = kBoardVendorId;
        info.productId = kBoardProductId;
        info.productName = "Carte";
        info.serialNumber = "0001";
        info.outputReportLength = outputLength;
        emit deviceArrived(info);
    }
    void write(const QString &, const QByteArray &report) override
    {
        JDL_FUZZ_CHECK(report.size() == std::max(1, outputLength));
    }
    void setReadEnabled(const QString &, bool) override {}
    void send(const QByteArray &report) { emit inputReport(QStringLiteral("fuzz"), report); }
};

// Counts the notifications on their way to the watcher, so that draining
// knows when the library has nothing more to say.
class CountingListener : public HidListener
{
public:
    HidListener *watcher = nullptr;
    int events = 0;
    void hidNotification(HidNotification notification, int handle) override
    {
        ++events;
        watcher->hidNotification(notification, handle);
    }
};

// Stands between the board and the library: hands the library buffers of
// exactly the report buffer's size (so a longer copy is caught) and checks
// every read against the reports the library was given.
class CheckedHid : public HidApi
{
public:
    explicit CheckedHid(HidLibrary &lib) : m_lib(lib) {}

    std::deque<QByteArray> expected;   // reports the library should hold, oldest first
    Buffer lastRead{};     // the board's buffer as the read left it
    Buffer beforeRead{};   // and as the board handed it over
    int lastLength = -1;
    CountingListener counting;   // in front of the listener that connects

    bool connectListener(HidListener *w) override
    {
        counting.watcher = w;
        return m_lib.connectListener(&counting);
    }
    bool disconnectListener() override { return m_lib.disconnectListener(); }
    int vendorId(int h) override { return m_lib.vendorId(h); }
    int productId(int h) override { return m_lib.productId(h); }
    bool productName(int h, char *b, int s) override { return m_lib.productName(h, b, s); }
    bool serialNumber(int h, char *b, int s) override { return m_lib.serialNumber(h, b, s); }
    int findDevice(int v, int p) override { return m_lib.findDevice(v, p); }
    bool setReadNotification(int h, bool e) override { return m_lib.setReadNotification(h, e); }
    bool write(int h, const unsigned char *buffer) override
    {
        auto exact = std::make_unique<unsigned char[]>(kReportBufferSize);
        std::memcpy(exact.get(), buffer, kReportBufferSize);
        return m_lib.write(h, exact.get());
    }
    bool read(int handle, unsigned char *buffer) override { return readReport(handle, buffer) >= 0; }
    int readReport(int handle, unsigned char *buffer) override
    {
        std::memcpy(beforeRead.data(), buffer, kReportBufferSize);
        auto exact = std::make_unique<unsigned char[]>(kReportBufferSize);
        std::memcpy(exact.get(), buffer, kReportBufferSize);
        Buffer want;
        std::memcpy(want.data(), buffer, kReportBufferSize);
        const int length = m_lib.readReport(handle, exact.get());
        const bool ok = length >= 0;
        JDL_FUZZ_CHECK(ok == !expected.empty());
        lastLength = length;
        if (ok) {
            const QByteArray &report = expected.front();
            JDL_FUZZ_CHECK(length == report.size());
            std::memcpy(want.data(), report.constData(),
                        static_cast<size_t>(std::min<qsizetype>(report.size(), kReportBufferSize)));
            expected.pop_front();
        }
        JDL_FUZZ_CHECK(std::memcmp(exact.get(), want.data(), kReportBufferSize) == 0);
        std::memcpy(buffer, exact.get(), kReportBufferSize);
        lastRead = want;
        return length;
    }

private:
    HidLibrary &m_lib;
};

// What the board must have done with the report it read.
struct DecodeCheck
{
    CheckedHid *hid = nullptr;
    UsbBoard *board = nullptr;
    quint64 ignored = 0;
    QString panel3, panel6;
    bool measured = false;
    double measuredValue = 0.0;
    double temperature = 0.0;

    void onPanel(int panel, const QString &text)
    {
        (panel == 3 ? panel3 : panel6) = text;
        JDL_FUZZ_CHECK(panel == 3 || panel == 6);
    }
    void onMeasured(double t)
    {
        JDL_FUZZ_CHECK(!measured);
        measured = true;
        measuredValue = t;
    }
    void onReportDecoded(double reported)
    {
        const Buffer &buf = board->reportBuffer();
        JDL_FUZZ_CHECK(board->ignoredReports() >= ignored);
        const bool taken = board->ignoredReports() == ignored;
        ignored = board->ignoredReports();
        if (!taken) {
            JDL_FUZZ_CHECK(buf == hid->beforeRead);
            JDL_FUZZ_CHECK(panel3.isEmpty() && panel6.isEmpty() && !measured);
        } else {
            JDL_FUZZ_CHECK(hid->lastLength >= UsbBoard::kMinReplyLength);
            JDL_FUZZ_CHECK(buf == hid->lastRead);
            const unsigned char command = buf[1];
            JDL_FUZZ_CHECK(command == UsbBoard::VersionCommand || command == UsbBoard::TemperatureLowCommand
                           || command == UsbBoard::TemperatureHighCommand);
            JDL_FUZZ_CHECK(panel3 == (command == UsbBoard::VersionCommand
                                          ? QStringLiteral("Version PIC : %1.0").arg(buf[2])
                                          : QString()));
            if (command != UsbBoard::VersionCommand)
                JDL_FUZZ_CHECK(board->pendingRequest() == UsbBoard::TemperatureRequest);
        }
        // A temperature shows only with the measurement it completes.
        JDL_FUZZ_CHECK(measured == !panel6.isEmpty());
        if (measured) {
            JDL_FUZZ_CHECK(panel6 == QStringLiteral("T: ") + formatNumber(measuredValue) + QStringLiteral("°C"));
            JDL_FUZZ_CHECK(measuredValue >= 0.0 && measuredValue <= 6553.5);
            temperature = measuredValue;
        }
        JDL_FUZZ_CHECK(reported == temperature);
        panel3.clear();
        panel6.clear();
        measured = false;
    }
};

void drain(const CheckedHid &hid)
{
    int idle = 0;
    for (int pass = 0; pass < 100000 && idle < 3; ++pass) {
        const int events = hid.counting.events;
        const size_t held = hid.expected.size();
        QCoreApplication::sendPostedEvents();
        idle = (events == hid.counting.events && held == hid.expected.size()) ? idle + 1 : 0;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    HidLibrary lib;
    auto *backend = new FuzzBackend;
    backend->outputLength = in.ConsumeIntegralInRange(-1, 64);
    lib.addBackend(backend);
    CheckedHid hid(lib);
    // Reports reach the library in the order sent; the same order feeds
    // the expectation, capped like the library's queue.
    QObject::connect(backend, &HidBackend::inputReport, &lib, [&hid](const QString &, const QByteArray &r) {
        hid.expected.push_back(r);
        if (hid.expected.size() > static_cast<size_t>(HidLibrary::kInputQueueLimit))
            hid.expected.pop_front();
    }, Qt::QueuedConnection);

    // The console's own watcher finds the board and switches its reports on.
    BoardWatcher watcher(hid, [] { return true; });
    watcher.attach();
    lib.start();
    drain(hid);
    UsbBoard &board = watcher.board();
    JDL_FUZZ_CHECK(board.handle() > 0);
    DecodeCheck check;
    check.hid = &hid;
    check.board = &board;
    QObject::connect(&board, &UsbBoard::panelText, &lib,
                     [&check](int panel, const QString &text) { check.onPanel(panel, text); });
    QObject::connect(&board, &UsbBoard::temperatureMeasured, &lib,
                     [&check](double t) { check.onMeasured(t); });
    QObject::connect(&board, &UsbBoard::reportDecoded, &lib,
                     [&check](double t) { check.onReportDecoded(t); });

    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange(0, 4)) {
        case 0: {
            const auto length = in.ConsumeIntegralInRange<size_t>(0, 64);
            const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(length);
            backend->send(QByteArray(reinterpret_cast<const char *>(bytes.data()),
                                     static_cast<qsizetype>(bytes.size())));
            break;
        }
        case 1: {
            // A flood: many reports before the console gets to read one.
            const int count = in.ConsumeIntegralInRange(1, 300);
            const std::vector<uint8_t> pattern = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange(0, 12));
            for (int i = 0; i < count; ++i) {
                QByteArray report(reinterpret_cast<const char *>(pattern.data()),
                                  static_cast<qsizetype>(pattern.size()));
                if (!report.isEmpty())
                    report[report.size() - 1] = static_cast<char>(i);
                backend->send(report);
            }
            break;
        }
        case 2:
            drain(hid);
            break;
        case 3:
            board.requestFirmwareVersion();
            break;
        case 4:
            board.requestTemperature();
            break;
        }
    }
    drain(hid);
    JDL_FUZZ_CHECK(hid.expected.empty());
    return 0;
}
