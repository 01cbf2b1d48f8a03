// The profile file reader and editor against any bytes: reading never
// fails, an unedited file comes back byte for byte, an edit touches only the
// line of its key (or adds lines), and what was written reads back.

#include "fuzzcheck.h"
#include "settings/inifile.h"
#include "settings/settingsfile.h"
#include "settings/settingsstore.h"
#include "core/textfile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QString>
#include <vector>

using namespace jdl;

namespace {

const char *const kSections[] = {"Table", "bouton off", "bouton on", "aux", "Mesure temp",
                                 "Liste", "Alarme", "Arret", "Valeur alarme", "Valeur arret"};

const QByteArray kMark("\xEF\xBB\xBF");

struct RawLine {
    QByteArray text;
    QByteArray end;
    bool operator==(const RawLine &o) const { return text == o.text && end == o.end; }
    bool operator!=(const RawLine &o) const { return !(*this == o); }
};

// The file's lines with their ends, split independently of the reader.
std::vector<RawLine> rawLines(QByteArray bytes)
{
    if (bytes.startsWith(kMark))
        bytes.remove(0, kMark.size());
    std::vector<RawLine> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n')
            continue;
        const qsizetype endLength = (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : 1;
        lines.push_back({bytes.mid(start, i - start), bytes.mid(i, endLength)});
        i += endLength - 1;
        start = i + 1;
    }
    if (start < bytes.size())
        lines.push_back({bytes.mid(start), QByteArray()});
    return lines;
}

// What a written value reads back as: line breaks became blanks, blanks
// around it are dropped, matching quotes around it are dropped.
QString expectedReadBack(QString value)
{
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (!value.isEmpty() && blank(value.front()))
        value.remove(0, 1);
    while (!value.isEmpty() && blank(value.back()))
        value.chop(1);
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
        && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

// Before and after one setValue: every line but the edited or added ones is
// unchanged and in place.
void checkOnlyOneSettingMoved(const std::vector<RawLine> &before, const std::vector<RawLine> &after)
{
    size_t i = 0;
    while (i < before.size() && i < after.size() && before[i] == after[i])
        ++i;
    if (after.size() == before.size()) {
        // In place: at most one line differs, and keeps its line end.
        if (i < before.size()) {
            JDL_FUZZ_CHECK(after[i].end == before[i].end);
            for (size_t k = i + 1; k < before.size(); ++k)
                JDL_FUZZ_CHECK(before[k] == after[k]);
        }
        return;
    }
    JDL_FUZZ_CHECK(after.size() == before.size() + 1 || after.size() == before.size() + 2);
    size_t added = after.size() - before.size();
    if (i + 1 == before.size() && before[i].end.isEmpty() && after[i].text == before[i].text) {
        // The last line gained an end so lines could follow it.
        JDL_FUZZ_CHECK(after[i].end == "\r\n");
        JDL_FUZZ_CHECK(i + 1 + added == after.size());
        return;
    }
    if (added == 2)
        JDL_FUZZ_CHECK(i == before.size());   // a new section goes at the end
    for (size_t k = i; k < before.size(); ++k)
        JDL_FUZZ_CHECK(before[k] == after[k + added]);
}

QString flipCase(const QString &name, unsigned pattern)
{
    QString out = name;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (pattern & (1u << (i % 32)))
            out[i] = out[i].isUpper() ? out[i].toLower() : out[i].toUpper();
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int section = in.ConsumeIntegralInRange(0, 9);
    const unsigned casePattern = in.ConsumeIntegral<unsigned>();
    const std::string valueBytes = in.ConsumeRandomLengthString(120);
    const std::string fileBytes = in.ConsumeRemainingBytesAsString();
    const QByteArray original(fileBytes.data(), static_cast<qsizetype>(fileBytes.size()));

    IniFile ini;
    ini.setBytes(original);
    JDL_FUZZ_CHECK(ini.toBytes() == original);

    // The settings of any file can be read, within their limits.
    SettingsStore first;
    loadSettings(first, ini);
    JDL_FUZZ_CHECK(first.deskPicture().size() <= 49 && first.platePicture().size() <= 49);
    JDL_FUZZ_CHECK(first.intervalEntry() >= 0 && first.intervalEntry() < SettingsStore::kIntervalEntryCount);

    // One edit: only its own line moves, and it reads back.
    const QString name = QString::fromLatin1(kSections[section]);
    const QString value = decodeWindows1252(QByteArray::fromStdString(valueBytes));
    const std::vector<RawLine> before = rawLines(original);
    ini.setValue(flipCase(name, casePattern), kSettingsKey, value);
    const QByteArray edited = ini.toBytes();
    JDL_FUZZ_CHECK(edited.startsWith(kMark) == original.startsWith(kMark));
    checkOnlyOneSettingMoved(before, rawLines(edited));
    const QString expected = expectedReadBack(value);
    JDL_FUZZ_CHECK(ini.value(name, kSettingsKey, QString(), 1 << 20) == expected);
    JDL_FUZZ_CHECK(ini.value(name.toUpper(), kSettingsKey.toUpper(), QString(), 50) == expected.left(49));

    // Parsing the edited bytes again finds the same values everywhere.
    IniFile again;
    again.setBytes(edited);
    JDL_FUZZ_CHECK(again.toBytes() == edited);
    for (const char *s : kSections) {
        const QString n = QString::fromLatin1(s);
        JDL_FUZZ_CHECK(again.value(n, kSettingsKey) == ini.value(n, kSettingsKey));
    }

    // Saving the ten settings read from a file and reading them back gives
    // the same boxes and entry, and the texts as a read gives them.
    IniFile saved;
    saved.setBytes(original);
    storeSettings(first, saved);
    SettingsStore second;
    loadSettings(second, saved);
    JDL_FUZZ_CHECK(second.autoMeasure() == first.autoMeasure());
    JDL_FUZZ_CHECK(second.alarmEnabled() == first.alarmEnabled());
    JDL_FUZZ_CHECK(second.stopEnabled() == first.stopEnabled());
    JDL_FUZZ_CHECK(second.intervalEntry() == first.intervalEntry());
    JDL_FUZZ_CHECK(second.deskPicture() == expectedReadBack(first.deskPicture()).left(49));
    JDL_FUZZ_CHECK(second.switchOffPicture() == expectedReadBack(first.switchOffPicture()).left(49));
    JDL_FUZZ_CHECK(second.alarmTemperature() == expectedReadBack(first.alarmTemperature()).left(49).trimmed());
    return 0;
}
