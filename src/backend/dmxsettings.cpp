/*
 * Turns the entries of an INI file into DmxSettings plus lists of faults, and writes chosen
 * entries back. Reading checks each entry on its own: an absent one keeps its default without a
 * fault, a bad one adds a message to the output, input or shared list. DmxSettingsRead::problems()
 * then combines those lists with the two switches into the sentences to show. Saving loads the
 * file again first, so its changes apply to the content on disk at that moment. Both directions
 * treat a missing file as an empty one.
 */
#include "backend/dmxsettings.h"

#include "settings/inifile.h"

#include <QFileInfo>

namespace jdl {

namespace {

// These names are the file format: with one of them changed, the entries in existing files would
// read as absent and the defaults would apply. The input section is spelled without the accent
// that the messages use.
const QString kOutputSection = QStringLiteral("Sortie DMX");
const QString kInputSection = QStringLiteral("Entree DMX");
const QString kOlaSection = QStringLiteral("OLA");
const QString kActive = QStringLiteral("active");
const QString kUniverse = QStringLiteral("univers");
const QString kAddress = QStringLiteral("adresse");
const QString kLevel = QStringLiteral("niveau");
const QString kPort = QStringLiteral("port");
constexpr int kMinPort = 1;
constexpr int kMaxPort = 65535;

// One entry as the file has it.
struct Entry {
    bool present = false;
    bool number = false;   // reads as a whole number
    int value = 0;
    QString text;          // as written, for the messages
};

// An absent entry comes back with present false. Text such as "12a", empty text or a number too
// large for an int gives number false and value 0, so value means nothing until number has been
// checked.
Entry entry(const IniFile &ini, const QString &section, const QString &key)
{
    Entry e;
    if (!ini.contains(section, key))
        return e;
    e.present = true;
    e.text = ini.value(section, key, QString(), 50).trimmed();
    e.value = e.text.toInt(&e.number);
    return e;
}

struct Reader {
    const IniFile &ini;

    // Takes the entry into value when it is a number (even out of range:
    // the dialog shows it); a fault in *faults when it is not usable.
    void number(const QString &section, const QString &key, int min, int max, int &value, QStringList &faults) const
    {
        const Entry e = entry(ini, section, key);
        if (!e.present)
            return;
        const QString name = QStringLiteral("[%1] %2 = %3").arg(section, key, e.text);
        // Returning before the assignment keeps the default in value, so text that did not parse
        // is not taken for a 0.
        if (!e.number) {
            faults << QStringLiteral("%1 : ce n'est pas un nombre (%2 à %3)").arg(name).arg(min).arg(max);
            return;
        }
        value = e.value;
        // Both bounds are accepted: for the address, 505 passes, while 512 is stored and reported
        // as well.
        if (e.value < min || e.value > max)
            faults << QStringLiteral("%1 : hors de %2 à %3").arg(name).arg(min).arg(max);
    }
    // Accepts whatever parses to 0 or 1, so "01" switches on. Other text leaves value at its
    // default, which alone would look like a link switched off on purpose; fault records the
    // difference for problems().
    void flag(const QString &section, const QString &key, bool &value, QStringList &faults, bool &fault) const
    {
        const Entry e = entry(ini, section, key);
        if (!e.present)
            return;
        if (e.number && (e.value == 0 || e.value == 1)) {
            value = e.value == 1;
            return;
        }
        faults << QStringLiteral("[%1] %2 = %3 : 0 ou 1 attendu").arg(section, key, e.text);
        fault = true;
    }
};

// Starts from the defaults and overlays the entries present. Port faults go to the shared list,
// which both outputUsable() and inputUsable() test, so one bad port keeps both links off.
DmxSettingsRead readIni(const IniFile &ini)
{
    DmxSettingsRead read;
    DmxSettings &s = read.settings;
    const Reader r{ini};
    r.flag(kOutputSection, kActive, s.outputOn, read.outputFaults, read.outputSwitchFault);
    r.number(kOutputSection, kUniverse, DmxSettings::kMinUniverse, DmxSettings::kMaxUniverse, s.outputUniverse, read.outputFaults);
    r.number(kOutputSection, kAddress, DmxSettings::kMinAddress, DmxSettings::kMaxAddress, s.outputAddress, read.outputFaults);
    r.number(kOutputSection, kLevel, DmxSettings::kMinOnLevel, DmxSettings::kMaxOnLevel, s.onLevel, read.outputFaults);
    r.flag(kInputSection, kActive, s.inputOn, read.inputFaults, read.inputSwitchFault);
    r.number(kInputSection, kUniverse, DmxSettings::kMinUniverse, DmxSettings::kMaxUniverse, s.inputUniverse, read.inputFaults);
    r.number(kInputSection, kAddress, DmxSettings::kMinAddress, DmxSettings::kMaxAddress, s.inputAddress, read.inputFaults);
    r.number(kOlaSection, kPort, kMinPort, kMaxPort, s.olaPort, read.sharedFaults);
    return read;
}

// True means ini can be used, with *problem at None after a missing file; false means *problem
// holds the reason. The pointer must not be null, as it is read after a failed load.
bool loadIni(IniFile &ini, const QString &path, const QString &folder, FileProblem *problem)
{
    if (ini.load(path, nullptr, folder, problem))
        return true;
    if (*problem == FileProblem::Missing || *problem == FileProblem::MissingFolder) {
        *problem = FileProblem::None;
        return true;   // no file: the defaults, and a new file when saved
    }
    return false;
}

} // namespace

QStringList DmxSettingsRead::problems() const
{
    QStringList out;
    const QString name = QStringLiteral("dmx.ini");
    // No entry was examined in this case, so the file's own problem is the whole answer.
    if (problem != FileProblem::None) {
        out << QStringLiteral("DMX arrêté, réglages non lus. ") + fileProblemText(problem, FileAccess::Read, name);
        return out;
    }
    // A link asked for (or whose switch cannot be read) that the faults keep
    // off is said so; the faults of a link left off are named all the same.
    const auto link = [&](const QString &what, bool asked, const QStringList &own) {
        // With the output on and adresse = 512 the result is "dmx.ini : sortie DMX non démarrée,
        // [Sortie DMX] adresse = 512 : hors de 1 à 505". With it off, "non démarrée" and any port
        // fault are left out.
        const QStringList all = asked ? own + sharedFaults : own;
        if (all.isEmpty())
            return;
        const QString faults = all.join(QStringLiteral(" ; "));
        out << (asked ? QStringLiteral("%1 : %2 non démarrée, %3").arg(name, what, faults)
                      : QStringLiteral("%1 : %2, %3").arg(name, what, faults));
    };
    const bool outputAsked = settings.outputOn || outputSwitchFault;
    const bool inputAsked = settings.inputOn || inputSwitchFault;
    link(QStringLiteral("sortie DMX"), outputAsked, outputFaults);
    link(QStringLiteral("entrée DMX"), inputAsked, inputFaults);
    // A bad port is already named with each link asked for; with neither asked for, this is the
    // one place that reports it.
    if (!outputAsked && !inputAsked && !sharedFaults.isEmpty())
        out << QStringLiteral("%1 : %2").arg(name, sharedFaults.join(QStringLiteral(" ; ")));
    return out;
}

DmxSettingsRead readDmxSettingsFile(const QString &path, const QString &folder)
{
    IniFile ini;
    FileProblem problem = FileProblem::None;
    if (!loadIni(ini, path, folder, &problem)) {
        // The settings stay at their defaults here, and the recorded problem is what makes both
        // links unusable.
        DmxSettingsRead read;
        read.problem = problem;
        return read;
    }
    return readIni(ini);
}

DmxSettings readDmxSettings(const QString &path, const QString &folder, QString *message)
{
    const DmxSettingsRead read = readDmxSettingsFile(path, folder);
    if (message)
        *message = read.problems().join(QLatin1Char('\n'));
    return read.settings;
}

// Values are written as given, without a range check, so the caller must have checked them.
bool saveDmxSettings(const DmxSettings &settings, const QString &path, const QString &folder, QString *error,
                     int entries, bool *leftAsIs)
{
    // Reset first, so that a false result with this still false means the write failed, not the
    // read.
    if (leftAsIs)
        *leftAsIs = false;
    IniFile ini;
    FileProblem problem = FileProblem::None;
    if (!loadIni(ini, path, folder, &problem)) {
        // Its other content would be lost: it stays as the user left it.
        if (leftAsIs)
            *leftAsIs = true;
        if (error)
            *error = QStringLiteral("dmx.ini laissé tel quel (%1)")
                         .arg(fileProblemText(problem, FileAccess::Read, QStringLiteral("dmx.ini")));
        return false;
    }
    // Comparing the text as well as the number brings an entry to its plain form: "007" is
    // rewritten as "7", while "7" keeps its line. An absent entry is added even when the value
    // equals the default.
    const auto write = [&ini](const QString &section, const QString &key, int value) {
        const Entry e = entry(ini, section, key);
        if (!e.present || !e.number || e.value != value || e.text != QString::number(e.value))
            ini.setValue(section, key, QString::number(value));
    };
    // The entries argument is a bit mask: 3 writes the output's switch and target and leaves the
    // input and port entries alone.
    if (entries & DmxOutputSwitch)
        write(kOutputSection, kActive, settings.outputOn ? 1 : 0);
    if (entries & DmxOutputTarget) {
        write(kOutputSection, kUniverse, settings.outputUniverse);
        write(kOutputSection, kAddress, settings.outputAddress);
        write(kOutputSection, kLevel, settings.onLevel);
    }
    if (entries & DmxInputSwitch)
        write(kInputSection, kActive, settings.inputOn ? 1 : 0);
    if (entries & DmxInputSource) {
        write(kInputSection, kUniverse, settings.inputUniverse);
        write(kInputSection, kAddress, settings.inputAddress);
    }
    if (entries & DmxOlaPort)
        write(kOlaSection, kPort, settings.olaPort);
    return ini.save(path, error, folder);
}

} // namespace jdl
