#include "settings/settingsfile.h"

#include "settings/inifile.h"
#include "settings/settingsstore.h"
#include "core/textnumbers.h"

#include <QFileInfo>

namespace jdl {

namespace {

bool ticked(const QString &value)
{
    return value.startsWith(QLatin1Char('1'));
}

QString box(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// The entry numbered by the value's first character alone.
int readIntervalEntry(const QString &value)
{
    const int entry = static_cast<int>(leadingNumber(value.left(1)));
    return entry >= 0 && entry < SettingsStore::kIntervalEntryCount ? entry : 0;
}

} // namespace

void loadSettings(SettingsStore &store, const IniFile &ini)
{
    const auto read = [&ini](const char *section) {
        return ini.value(QString::fromLatin1(section), kSettingsKey, QString(), 50);
    };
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

void loadSettings(SettingsStore &store, const QString &iniPath)
{
    IniFile ini;
    ini.load(iniPath);   // a missing file reads as empty values
    loadSettings(store, ini);
}

void storeSettings(const SettingsStore &store, IniFile &ini)
{
    const auto write = [&ini](const char *section, const QString &value) {
        ini.setValue(QString::fromLatin1(section), kSettingsKey, value);
    };
    write("Table", store.deskPicture());
    write("bouton off", store.switchOffPicture());
    write("bouton on", store.switchOnPicture());
    write("aux", store.platePicture());
    write("Mesure temp", box(store.autoMeasure()));
    write("Liste", QString::number(store.intervalEntry()));
    write("Alarme", box(store.alarmEnabled()));
    write("Arret", box(store.stopEnabled()));
    write("Valeur alarme", store.alarmTemperature());
    write("Valeur arret", store.stopTemperature());
}

bool saveSettings(const SettingsStore &store, const QString &iniPath, QString *error)
{
    IniFile ini;
    if (QFileInfo::exists(iniPath) && !ini.load(iniPath, error))
        return false;
    storeSettings(store, ini);
    return ini.save(iniPath, error);
}

QString readSetting(const QString &iniPath, const QString &section)
{
    IniFile ini;
    ini.load(iniPath);
    return ini.value(section, kSettingsKey, QString(), 50).trimmed();
}

} // namespace jdl
