// The profile file reader and editor against any bytes: reading never
// fails, an unedited file comes back byte for byte, an edit touches only the
// line of its key (or adds lines), and what was written reads back. The
// same for the boards' roles (cartes.ini): saved as read, byte for byte; one
// role or the main board changed, only its line moves. On disk,
// the file is read only within its limits: too big, not text, not a regular
// file or reached through a link leading out of the program folder, it is
// refused and nothing of it is kept.

#include "fuzzcheck.h"
#include "rawlines.h"
#include "settings/boardrolesfile.h"
#include "settings/inifile.h"
#include "settings/settingsfile.h"
#include "settings/settingsstore.h"
#include "core/textfile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>

#include <QByteArray>
#include <QString>
#include <vector>

using namespace jdl;

namespace {

const char *const kSections[] = {"Table", "bouton off", "bouton on", "aux", "Mesure temp",
                                 "Liste", "Alarme", "Arret", "Valeur alarme", "Valeur arret"};

const QByteArray &kMark = jdl::fuzz::kUtf8Mark;

using jdl::fuzz::RawLine;
using jdl::fuzz::rawLines;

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
        // The last line gained an end so lines could follow it: the file's
        // own (its first), CR LF when it has none.
        QByteArray fileEnd("\r\n");
        for (const RawLine &line : before) {
            if (!line.end.isEmpty()) {
                fileEnd = line.end;
                break;
            }
        }
        JDL_FUZZ_CHECK(after[i].end == fileEnd);
        JDL_FUZZ_CHECK(i + 1 + added == after.size());
        return;
    }
    if (added == 2)
        JDL_FUZZ_CHECK(i == before.size());   // a new section goes at the end
    for (size_t k = i; k < before.size(); ++k)
        JDL_FUZZ_CHECK(before[k] == after[k + added]);
}

// How the bytes stand in the program folder as param.ini.
enum class Shape { File, Padded, Pipe, LinkOut, Count };

// The settings reader meets the bytes on disk in the given shape: a file
// within the limit that is text is read whole, anything else is refused
// with its reason and leaves nothing.
void checkReadLimits(const QByteArray &bytes, Shape shape, int padding)
{
    static QTemporaryDir top;
    static const QString folder = QDir(top.path()).filePath(QStringLiteral("prog"));
    static const bool made = QDir().mkpath(folder);
    JDL_FUZZ_CHECK(made);
    const QString path = QDir(folder).filePath(QStringLiteral("param.ini"));
    const QString outside = QDir(top.path()).filePath(QStringLiteral("outside.ini"));
    QFile::remove(path);
    QByteArray content = bytes;
    if (shape == Shape::Padded)
        content += QByteArray(padding, 'x');
    const auto write = [](const QString &name, const QByteArray &data) {
        QFile file(name);
        JDL_FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        JDL_FUZZ_CHECK(file.write(data) == data.size());
    };
    if (shape == Shape::Pipe) {
        JDL_FUZZ_CHECK(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else if (shape == Shape::LinkOut) {
        write(outside, content);
        JDL_FUZZ_CHECK(QFile::link(outside, path));
    } else {
        write(path, content);
    }

    IniFile ini;
    ini.setBytes("[stale]\r\n");
    FileProblem problem = FileProblem::None;
    const bool loaded = ini.load(path, nullptr, folder, &problem);
    FileProblem expected = FileProblem::None;
    if (shape == Shape::Pipe)
        expected = FileProblem::NotRegularFile;
    else if (shape == Shape::LinkOut)
        expected = FileProblem::LinkLeavesFolder;
    else if (content.size() > IniFile::kMaxBytes)
        expected = FileProblem::TooBig;
    else if (content.contains('\0'))
        expected = FileProblem::NotText;
    JDL_FUZZ_CHECK(problem == expected);
    JDL_FUZZ_CHECK(loaded == (expected == FileProblem::None));
    JDL_FUZZ_CHECK(loaded ? ini.toBytes() == content : ini.isEmpty());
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
    const auto shape = static_cast<Shape>(in.ConsumeIntegralInRange(0, int(Shape::Count) - 1));
    const int padding = in.ConsumeIntegralInRange(0, int(2 * IniFile::kMaxBytes));
    const unsigned casePattern = in.ConsumeIntegral<unsigned>();
    const std::string valueBytes = in.ConsumeRandomLengthString(120);
    const std::string fileBytes = in.ConsumeRemainingBytesAsString();
    const QByteArray original(fileBytes.data(), static_cast<qsizetype>(fileBytes.size()));

    checkReadLimits(original, shape, padding);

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

    // Settings saved as they were read leave every line the file holds as it
    // stands: a file holding all ten comes back byte for byte, and saving
    // once more changes nothing.
    bool holdsAll = true;
    IniFile unedited;
    unedited.setBytes(original);
    for (const char *s : kSections)
        holdsAll = holdsAll && unedited.contains(QString::fromLatin1(s), kSettingsKey);
    storeSettings(first, unedited);
    if (holdsAll)
        JDL_FUZZ_CHECK(unedited.toBytes() == original);
    const QByteArray once = unedited.toBytes();
    storeSettings(first, unedited);
    JDL_FUZZ_CHECK(unedited.toBytes() == once);

    // cartes.ini: the roles read from any file and saved back unchanged
    // leave it byte for byte.
    IniFile boards;
    boards.setBytes(original);
    const BoardRolesRead rolesRead = BoardRolesFile::read(boards);
    BoardRolesFile::store(boards, rolesRead.roles, rolesRead.mainSerial);
    JDL_FUZZ_CHECK(boards.toBytes() == original);
    // One board's role changed (one the file names, or any serial number):
    // only its line moves, or its lines are added; it reads back.
    QString serial = value;
    if (!rolesRead.roles.isEmpty() && (casePattern & 2u)) {
        QStringList known = rolesRead.roles.keys();
        known.sort();
        serial = known.at(section % known.size());
    }
    const BoardRole role = (casePattern & 1u) ? BoardRole::Off : BoardRole::Mirror;
    QHash<QString, BoardRole> roles = rolesRead.roles;
    roles.insert(serial, role);
    BoardRolesFile::store(boards, roles, rolesRead.mainSerial);
    const QByteArray withRole = boards.toBytes();
    checkOnlyOneSettingMoved(before, rawLines(withRole));
    BoardRolesRead back = BoardRolesFile::read(boards);
    JDL_FUZZ_CHECK(back.roles == roles);
    JDL_FUZZ_CHECK(back.mainSerial == rolesRead.mainSerial);
    // Then the main board: only its line moves.
    if (!serial.isEmpty()) {
        BoardRolesFile::store(boards, roles, serial);
        checkOnlyOneSettingMoved(rawLines(withRole), rawLines(boards.toBytes()));
        back = BoardRolesFile::read(boards);
        JDL_FUZZ_CHECK(back.mainSerial == serial);
        JDL_FUZZ_CHECK(back.roles == roles);
    }
    return 0;
}
