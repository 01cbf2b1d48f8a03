// Input reports of any length and number reach the console through the HID
// library: the library keeps at most its queue's worth (the newest win) and
// copies at most the 10 bytes of the report buffer; OnRead decodes exactly
// what the buffer then holds. Output reports are cut the same way, whatever
// report length the device declares.

#include "device/boardprotocol.h"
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

using Buffer = BoardProtocol::ReportBuffer;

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

// Stands between the protocol and the library: hands the library buffers of
// exactly the report buffer's size (so a longer copy is caught) and checks
// every read against the reports the library was given.
class CheckedHid : public HidApi
{
public:
    explicit CheckedHid(HidLibrary &lib) : m_lib(lib) {}

    std::deque<QByteArray> expected;   // reports the library should hold, oldest first
    Buffer lastRead{};

    bool Connect(HidEventTarget *w) override { return m_lib.Connect(w); }
    bool Disconnect() override { return m_lib.Disconnect(); }
    int GetVendorID(int h) override { return m_lib.GetVendorID(h); }
    int GetProductID(int h) override { return m_lib.GetProductID(h); }
    bool GetProductName(int h, char *b, int s) override { return m_lib.GetProductName(h, b, s); }
    bool GetSerialNumber(int h, char *b, int s) override { return m_lib.GetSerialNumber(h, b, s); }
    int GetHandle(int v, int p) override { return m_lib.GetHandle(v, p); }
    bool SetReadNotify(int h, bool e) override { return m_lib.SetReadNotify(h, e); }
    bool WriteEx(int v, int p, const unsigned char *buffer) override
    {
        auto exact = std::make_unique<unsigned char[]>(kReportBufferSize);
        std::memcpy(exact.get(), buffer, kReportBufferSize);
        return m_lib.WriteEx(v, p, exact.get());
    }
    bool Read(int handle, unsigned char *buffer) override
    {
        auto exact = std::make_unique<unsigned char[]>(kReportBufferSize);
        std::memcpy(exact.get(), buffer, kReportBufferSize);
        Buffer want;
        std::memcpy(want.data(), buffer, kReportBufferSize);
        const bool ok = m_lib.Read(handle, exact.get());
        JDL_FUZZ_CHECK(ok == !expected.empty());
        if (ok) {
            const QByteArray &report = expected.front();
            std::memcpy(want.data(), report.constData(),
                        static_cast<size_t>(std::min<qsizetype>(report.size(), kReportBufferSize)));
            expected.pop_front();
        }
        JDL_FUZZ_CHECK(std::memcmp(exact.get(), want.data(), kReportBufferSize) == 0);
        std::memcpy(buffer, exact.get(), kReportBufferSize);
        lastRead = want;
        return ok;
    }

private:
    HidLibrary &m_lib;
};

// The window: the link's and the protocol's handlers.
class Window : public HidEventTarget
{
public:
    HidApi *hid = nullptr;
    BoardProtocol *protocol = nullptr;
    int events = 0;
    void hidEvent(int code, int param) override
    {
        ++events;
        if (code == HidChanged)
            hid->SetReadNotify(hid->GetHandle(kBoardVendorId, kBoardProductId), true);
        else if (code == HidReadWaiting)
            protocol->OnRead(param);
    }
};

// What OnRead must have shown for the buffer it read.
struct DecodeCheck
{
    CheckedHid *hid = nullptr;
    BoardProtocol *protocol = nullptr;
    unsigned char low = 0;
    double temperature = 0.0;
    QString panel3, panel6;

    void onPanel(int panel, const QString &text)
    {
        (panel == 3 ? panel3 : panel6) = text;
        JDL_FUZZ_CHECK(panel == 3 || panel == 6);
    }
    void onReadDone(double measured)
    {
        const Buffer &buf = protocol->reportBuffer();
        JDL_FUZZ_CHECK(buf == hid->lastRead);
        const bool version = protocol->pendingRequest() == BoardProtocol::RequestVersion;
        JDL_FUZZ_CHECK(panel3 == (version ? QStringLiteral("Version PIC : %1.0").arg(buf[2]) : QString()));
        if (!version && buf[1] == BoardProtocol::CmdTemperatureLow)
            low = buf[2];
        QString shown;
        if (!version && buf[1] == BoardProtocol::CmdTemperatureHigh) {
            temperature = (low + 256 * buf[2]) / 10.0;
            shown = QStringLiteral("T: ") + formatNumber(temperature) + QStringLiteral("°C");
        }
        JDL_FUZZ_CHECK(panel6 == shown);
        JDL_FUZZ_CHECK(measured == temperature);
        panel3.clear();
        panel6.clear();
    }
};

void drain(const Window &window, const CheckedHid &hid)
{
    int idle = 0;
    for (int pass = 0; pass < 100000 && idle < 3; ++pass) {
        const int events = window.events;
        const size_t held = hid.expected.size();
        QCoreApplication::sendPostedEvents();
        idle = (events == window.events && held == hid.expected.size()) ? idle + 1 : 0;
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

    Window window;
    int handle = 0;
    BoardProtocol protocol(hid, [] { return true; }, [&handle] { return handle; });
    window.hid = &hid;
    window.protocol = &protocol;
    DecodeCheck check;
    check.hid = &hid;
    check.protocol = &protocol;
    QObject::connect(&protocol, &BoardProtocol::panelText, &lib,
                     [&check](int panel, const QString &text) { check.onPanel(panel, text); });
    QObject::connect(&protocol, &BoardProtocol::readDone, &lib,
                     [&check](double t) { check.onReadDone(t); });

    hid.Connect(&window);
    lib.start();
    drain(window, hid);
    handle = hid.GetHandle(kBoardVendorId, kBoardProductId);
    JDL_FUZZ_CHECK(handle > 0);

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
            drain(window, hid);
            break;
        case 3:
            protocol.bt_version_Click();
            break;
        case 4:
            protocol.Command1_Click();
            break;
        }
    }
    drain(window, hid);
    JDL_FUZZ_CHECK(hid.expected.empty());
    return 0;
}
