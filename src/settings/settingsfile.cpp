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
int intervalEntry(const QString &value)
{
    const int entry = static_cast<int>(leadingNumber(value.left(1)));
    return entry >= 0 && entry < SettingsStore::kEntryCount ? entry : 0;
}

} // namespace

void loadSettings(SettingsStore &store, const IniFile &ini)
{
    const auto read = [&ini](const char *section) {
        return ini.value(QString::fromLatin1(section), kSettingsKey, QString(), 50);
    };
    store.setText2(read("Table"));
    store.setText1(read("bouton off"));
    store.setText4(read("bouton on"));
    store.setText3(read("aux"));
    store.setCheck1(ticked(read("Mesure temp")));
    store.setCheck2(ticked(read("alarme")));
    store.setCheck3(ticked(read("arret")));
    store.setCombo1(intervalEntry(read("Liste")));
    store.setAlarme(read("Valeur alarme").trimmed());
    store.setArret(read("Valeur arret").trimmed());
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
    write("Table", store.text2());
    write("bouton off", store.text1());
    write("bouton on", store.text4());
    write("aux", store.text3());
    write("Mesure temp", box(store.check1()));
    write("Liste", QString::number(store.combo1()));
    write("Alarme", box(store.check2()));
    write("Arret", box(store.check3()));
    write("Valeur alarme", store.alarme());
    write("Valeur arret", store.arret());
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
