#include "backend/dmxsettings.h"

#include "settings/inifile.h"

#include <QFileInfo>
#include <QStringList>

namespace jdl {

namespace {

const QString kOutputSection = QStringLiteral("Sortie DMX");
const QString kInputSection = QStringLiteral("Entree DMX");
const QString kOlaSection = QStringLiteral("OLA");

struct Reader {
    const IniFile &ini;
    QStringList faults;

    void number(const QString &section, const QString &key, int min, int max, int &value)
    {
        if (!ini.contains(section, key))
            return;
        bool ok = false;
        const int read = ini.value(section, key).toInt(&ok);
        if (ok && read >= min && read <= max)
            value = read;
        else
            faults << QStringLiteral("[%1] %2").arg(section, key);
    }
    void flag(const QString &section, const QString &key, bool &value)
    {
        int read = value ? 1 : 0;
        number(section, key, 0, 1, read);
        value = read != 0;
    }
};

} // namespace

DmxSettings readDmxSettings(const QString &path, const QString &folder, QString *message)
{
    DmxSettings s;
    if (message)
        message->clear();
    if (!QFileInfo::exists(path))
        return s;
    IniFile ini;
    QString error;
    if (!ini.load(path, &error, folder)) {
        if (message)
            *message = QStringLiteral("dmx.ini illisible (%1) : DMX arrêté").arg(error);
        return s;
    }
    Reader r{ini, {}};
    r.flag(kOutputSection, QStringLiteral("active"), s.outputOn);
    r.number(kOutputSection, QStringLiteral("univers"), DmxSettings::kMinUniverse, DmxSettings::kMaxUniverse, s.outputUniverse);
    r.number(kOutputSection, QStringLiteral("adresse"), DmxSettings::kMinAddress, DmxSettings::kMaxAddress, s.outputAddress);
    r.number(kOutputSection, QStringLiteral("niveau"), DmxSettings::kMinOnLevel, DmxSettings::kMaxOnLevel, s.onLevel);
    r.flag(kInputSection, QStringLiteral("active"), s.inputOn);
    r.number(kInputSection, QStringLiteral("univers"), DmxSettings::kMinUniverse, DmxSettings::kMaxUniverse, s.inputUniverse);
    r.number(kInputSection, QStringLiteral("adresse"), DmxSettings::kMinAddress, DmxSettings::kMaxAddress, s.inputAddress);
    r.number(kOlaSection, QStringLiteral("port"), 1, 65535, s.olaPort);
    if (message && !r.faults.isEmpty())
        *message = QStringLiteral("dmx.ini : %1 illisible, valeur par défaut prise").arg(r.faults.join(QStringLiteral(", ")));
    return s;
}

bool saveDmxSettings(const DmxSettings &settings, const QString &path, const QString &folder, QString *error)
{
    IniFile ini;
    if (QFileInfo::exists(path) && !ini.load(path, nullptr, folder))
        ini = IniFile();   // an unreadable file is replaced whole
    const auto number = [](int value) { return QString::number(value); };
    ini.setValue(kOutputSection, QStringLiteral("active"), number(settings.outputOn ? 1 : 0));
    ini.setValue(kOutputSection, QStringLiteral("univers"), number(settings.outputUniverse));
    ini.setValue(kOutputSection, QStringLiteral("adresse"), number(settings.outputAddress));
    ini.setValue(kOutputSection, QStringLiteral("niveau"), number(settings.onLevel));
    ini.setValue(kInputSection, QStringLiteral("active"), number(settings.inputOn ? 1 : 0));
    ini.setValue(kInputSection, QStringLiteral("univers"), number(settings.inputUniverse));
    ini.setValue(kInputSection, QStringLiteral("adresse"), number(settings.inputAddress));
    ini.setValue(kOlaSection, QStringLiteral("port"), number(settings.olaPort));
    return ini.save(path, error, folder);
}

} // namespace jdl
