// The number rules against any text: the leading number of a text, numbers
// in the user's locale, and the lamp byte a board sends for them.

#include "device/lampoutput.h"
#include "device/usbboard.h"
#include "fuzzcheck.h"
#include "device/hidinterface.h"
#include "core/textfile.h"
#include "core/textnumbers.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QLocale>
#include <array>
#include <cfenv>
#include <cmath>
#include <cstring>

using namespace jdl;

namespace {

// Keeps the last output report; there is no board.
class LastReport : public HidApi
{
public:
    std::array<unsigned char, kReportBufferSize> report{};
    int writes = 0;
    bool connectListener(HidListener *) override { return true; }
    bool disconnectListener() override { return true; }
    int vendorId(int) override { return 0; }
    int productId(int) override { return 0; }
    bool productName(int, char *, int) override { return false; }
    bool serialNumber(int, char *, int) override { return false; }
    int findDevice(int, int) override { return 0; }
    bool setReadNotification(int, bool) override { return false; }
    bool write(int, const unsigned char *buffer) override
    {
        std::memcpy(report.data(), buffer, report.size());
        ++writes;
        return true;
    }
    bool read(int, unsigned char *) override { return false; }
};

const QLocale kLocales[] = {QLocale(QLocale::French, QLocale::France), QLocale::c(),
                            QLocale(QLocale::English, QLocale::UnitedStates),
                            QLocale(QLocale::German, QLocale::Germany)};

// The byte a pattern value must give: nearest whole number, a half to the
// even neighbour, kept within 0..255; not a number gives 0.
void checkPatternByte(double value, unsigned char byte)
{
    if (std::isnan(value) || value <= 0.0) {
        JDL_FUZZ_CHECK(byte == 0);
        return;
    }
    if (value >= 255.0) {
        JDL_FUZZ_CHECK(byte == 255);
        return;
    }
    const double distance = std::fabs(value - byte);
    JDL_FUZZ_CHECK(distance <= 0.5);
    if (distance == 0.5)
        JDL_FUZZ_CHECK(byte % 2 == 0);
}

void checkRounding(double value)
{
    if (!std::isfinite(value))
        return;
    const int mode = std::fegetround();
    const double r = roundHalfEven(value);
    JDL_FUZZ_CHECK(std::fegetround() == mode);
    JDL_FUZZ_CHECK(r == std::floor(r));
    const double distance = std::fabs(r - value);
    JDL_FUZZ_CHECK(distance <= 0.5);
    if (distance == 0.5)
        JDL_FUZZ_CHECK(std::fmod(r, 2.0) == 0.0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    QLocale::setDefault(kLocales[in.ConsumeIntegralInRange<size_t>(0, std::size(kLocales) - 1)]);
    const bool utf8 = in.ConsumeBool();
    const double raw = in.ConsumeFloatingPoint<double>();
    const std::string rest = in.ConsumeRemainingBytesAsString();
    const QByteArray bytes = QByteArray::fromStdString(rest);
    const QString text = utf8 ? QString::fromUtf8(bytes) : decodeWindows1252(bytes);

    // Leading number: always finite, blanks anywhere play no part.
    const double leading = leadingNumber(text);
    JDL_FUZZ_CHECK(std::isfinite(leading));
    QString spaced = text;
    spaced.replace(QLatin1Char(' '), QLatin1String(" \t "));
    JDL_FUZZ_CHECK(leadingNumber(QLatin1Char(' ') + spaced) == leading);
    checkRounding(leading);
    checkRounding(raw);

    // A locale number reads back from the way it is shown.
    double parsed = 0.0;
    if (parseLocaleNumber(text, &parsed)) {
        JDL_FUZZ_CHECK(std::isfinite(parsed));
        double shownBack = 0.0;
        JDL_FUZZ_CHECK(parseLocaleNumber(formatNumber(parsed), &shownBack));
        JDL_FUZZ_CHECK(shownBack == parsed);
    }
    if (std::isfinite(raw)) {
        double shownBack = 0.0;
        JDL_FUZZ_CHECK(parseLocaleNumber(formatNumber(raw), &shownBack) && shownBack == raw);
    }

    // A lamp report: report 0, command 1, the byte twice, whatever the input.
    LastReport hid;
    UsbBoard board(hid, 0, [] { return true; });
    board.sendPattern(lampPatternFromText(text));
    JDL_FUZZ_CHECK(hid.writes == 1);
    JDL_FUZZ_CHECK(hid.report[0] == 0 && hid.report[1] == UsbBoard::OutputsCommand);
    JDL_FUZZ_CHECK(hid.report[2] == hid.report[3]);
    checkPatternByte(parseLocaleNumber(text, &parsed) ? parsed : 0.0, hid.report[2]);
    board.sendPattern(lampPatternFromValue(raw));
    JDL_FUZZ_CHECK(hid.report[2] == hid.report[3]);
    checkPatternByte(raw, hid.report[2]);
    board.sendPattern(lampPatternFromValue(leading));
    checkPatternByte(leading, hid.report[2]);
    return 0;
}
