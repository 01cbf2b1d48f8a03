/*
 * Carries the settings between the store and the INI text. Loading passes each section's value
 * through a store setter, as text, tick or entry number. Saving first reads the file's present
 * content into a second store, then writes only values that differ or are absent, so other lines
 * survive untouched.
 */
#include "settings/settingsfile.h"

#include "settings/inifile.h"
#include "settings/settingsstore.h"
#include "core/fileerror.h"
#include "core/textnumbers.h"

#include <QFileInfo>

namespace jdl {

namespace {

bool ticked(const QString &value)
{
    // Only the first character counts: "1" and "10" tick the box; "01", "true" and an empty value
    // clear it.
    return value.startsWith(QLatin1Char('1'));
}

QString box(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// The entry numbered by the value's first character alone.
int readIntervalEntry(const QString &value)
{
    // "3" and "30" both give entry 3; "7" is out of range and gives 0, so kNoIntervalEntry never
    // comes from a read.
    const int entry = static_cast<int>(leadingNumber(value.left(1)));
    return entry >= 0 && entry < SettingsStore::kIntervalEntryCount ? entry : 0;
}

} // namespace

void loadSettings(SettingsStore &store, const IniFile &ini)
{
    const auto read = [&ini](const char *section) {
        return ini.value(QString::fromLatin1(section), kSettingsKey, QString(), 50);
    };
    // Absent values overwrite too: an empty file turns the store's initial "........" and "70"
    // into empty texts and its entry 2 into 0.
    store.setDeskPicture(read("Table"));
    store.setSwitchOffPicture(read("bouton off"));
    store.setSwitchOnPicture(read("bouton on"));
    store.setPlatePicture(read("aux"));
    store.setAutoMeasure(ticked(read("Mesure temp")));
    store.setAlarmEnabled(ticked(read("alarme")));
    store.setStopEnabled(ticked(read("arret")));
    store.setIntervalEntry(readIntervalEntry(read("Liste")));
    store.setAlarmTemperature(read("Valeur alarme").trimmed());
    store.setStopTemperature(read("Valeur arret").trimmed());
}

SettingsRead loadSettings(SettingsStore &store, const QString &iniPath, const QString &programFolder)
{
    IniFile ini;
    SettingsRead result;
    FileProblem problem = FileProblem::None;
    if (!ini.load(iniPath, nullptr, programFolder, &problem) && problem != FileProblem::Missing
        && problem != FileProblem::MissingFolder) {
        result.problem = problem;
        result.message = QStringLiteral("Réglages non lus. ")
            + fileProblemText(problem, FileAccess::Read, QFileInfo(iniPath).fileName());
    }
    loadSettings(store, ini);   // a file not read gives empty values
    return result;
}

void storeSettings(const SettingsStore &store, IniFile &ini)
{
    // What the file holds now, as the console reads it: a setting the user
    // did not change keeps its line as it stands.
    SettingsStore asRead;
    loadSettings(asRead, ini);
    const auto write = [&ini](const char *section, const QString &value, bool changed) {
        const QString name = QString::fromLatin1(section);
        // An absent key is written even when the values agree: an unticked alarm without a section
        // still adds "0". Since values are compared as read, a "7" under "Liste" stays while the
        // store holds entry 0.
        if (changed || !ini.contains(name, kSettingsKey))
            ini.setValue(name, kSettingsKey, value);
    };
    write("Table", store.deskPicture(), store.deskPicture() != asRead.deskPicture());
    write("bouton off", store.switchOffPicture(), store.switchOffPicture() != asRead.switchOffPicture());
    write("bouton on", store.switchOnPicture(), store.switchOnPicture() != asRead.switchOnPicture());
    write("aux", store.platePicture(), store.platePicture() != asRead.platePicture());
    write("Mesure temp", box(store.autoMeasure()), store.autoMeasure() != asRead.autoMeasure());
    write("Liste", QString::number(store.intervalEntry()), store.intervalEntry() != asRead.intervalEntry());
    // Loading asks for "alarme" and "arret"; names match without regard to case, so this spelling
    // shows only in a newly added section.
    write("Alarme", box(store.alarmEnabled()), store.alarmEnabled() != asRead.alarmEnabled());
    write("Arret", box(store.stopEnabled()), store.stopEnabled() != asRead.stopEnabled());
    write("Valeur alarme", store.alarmTemperature(), store.alarmTemperature() != asRead.alarmTemperature());
    write("Valeur arret", store.stopTemperature(), store.stopTemperature() != asRead.stopTemperature());
}

bool saveSettings(const SettingsStore &store, const QString &iniPath, QString *error, const QString &programFolder)
{
    IniFile ini;
    // A failed load returns before save() can replace the file. When no file exists, the empty
    // IniFile receives all ten sections.
    if (QFileInfo::exists(iniPath) && !ini.load(iniPath, error, programFolder))
        return false;
    storeSettings(store, ini);
    return ini.save(iniPath, error, programFolder);
}

QString readSetting(const QString &iniPath, const QString &section, const QString &programFolder)
{
    IniFile ini;
    // The result can be ignored: a failed load leaves no content, so value() gives the empty
    // default.
    ini.load(iniPath, nullptr, programFolder);
    return ini.value(section, kSettingsKey, QString(), 50).trimmed();
}

} // namespace jdl
