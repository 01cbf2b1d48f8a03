#include "settings/boardrolesfile.h"

#include "settings/inifile.h"

#include <QFileInfo>
#include <QSet>

namespace jdl {

namespace {

const QString kMainSection = QStringLiteral("cartes");
const QString kMainKey = QStringLiteral("principale");
const QString kBoardPrefix = QStringLiteral("carte ");
const QString kRoleKey = QStringLiteral("role");
const QString kMirrorWord = QStringLiteral("miroir");
const QString kOffWord = QStringLiteral("eteinte");
// Room for the longest serial number listed, written out as %XX.
constexpr int kValueRoom = 4096;

bool keptAsIs(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

QString encodeSerial(const QString &serial)
{
    QString out;
    for (const char c : serial.toUtf8()) {
        if (keptAsIs(c))
            out.append(QLatin1Char(c));
        else
            out.append(QStringLiteral("%%1").arg(int(static_cast<unsigned char>(c)), 2, 16, QLatin1Char('0')).toUpper());
    }
    return out;
}

bool decodeSerial(const QString &text, QString *serial)
{
    QByteArray bytes;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('%')) {
            bool ok = false;
            const int value = text.mid(i + 1, 2).toInt(&ok, 16);
            if (!ok || i + 2 >= text.size())
                return false;
            bytes.append(char(value));
            i += 2;
        } else if (c.unicode() < 128 && keptAsIs(char(c.unicode()))) {
            bytes.append(char(c.unicode()));
        } else {
            return false;
        }
    }
    *serial = QString::fromUtf8(bytes);
    return true;
}

} // namespace

QString BoardRolesFile::sectionOf(const QString &serial)
{
    return kBoardPrefix + encodeSerial(serial);
}

bool BoardRolesFile::serialOf(const QString &section, QString *serial)
{
    if (section.trimmed().compare(kBoardPrefix.trimmed(), Qt::CaseInsensitive) == 0) {
        *serial = QStringLiteral("");   // a board without a serial number
        return true;
    }
    if (!section.startsWith(kBoardPrefix, Qt::CaseInsensitive))
        return false;
    return decodeSerial(section.mid(kBoardPrefix.size()).toUpper(), serial);
}

BoardRolesRead BoardRolesFile::read(const IniFile &ini)
{
    BoardRolesRead result;
    if (ini.contains(kMainSection, kMainKey)) {
        const QString written = ini.value(kMainSection, kMainKey, QString(), kValueRoom);
        QString serial;
        if (!written.isEmpty() && decodeSerial(written.toUpper(), &serial))
            result.mainSerial = serial;
        else if (!written.isEmpty())   // empty: no main board chosen
            result.skipped << QStringLiteral("Carte principale illisible : %1").arg(written);
    }
    QSet<QString> seen;
    for (const QString &section : ini.sectionNames()) {
        if (section.compare(kMainSection, Qt::CaseInsensitive) == 0)
            continue;
        QString serial;
        if (!serialOf(section, &serial)) {
            result.skipped << QStringLiteral("Section inconnue : [%1]").arg(section);
            continue;
        }
        // A board written twice ("[carte A]" and "[carte %41]"): the first
        // counts.
        if (seen.contains(serial))
            continue;
        seen.insert(serial);
        if (!ini.contains(section, kRoleKey))
            continue;
        const QString word = ini.value(section, kRoleKey, QString(), kValueRoom);
        if (word.compare(kMirrorWord, Qt::CaseInsensitive) == 0)
            result.roles.insert(serial, BoardRole::Mirror);
        else if (word.compare(kOffWord, Qt::CaseInsensitive) == 0
                 || word.compare(QStringLiteral("éteinte"), Qt::CaseInsensitive) == 0)
            result.roles.insert(serial, BoardRole::Off);
        else
            result.skipped << QStringLiteral("Rôle inconnu pour [%1] : %2").arg(section, word);
    }
    return result;
}

BoardRolesRead BoardRolesFile::load(const QString &path, const QString &programFolder)
{
    IniFile ini;
    FileProblem problem = FileProblem::None;
    const QString shown = QFileInfo(path).fileName();
    if (!ini.load(path, nullptr, programFolder, &problem)) {
        BoardRolesRead none;
        if (problem != FileProblem::Missing && problem != FileProblem::MissingFolder) {
            none.problem = problem;
            none.message = QStringLiteral("Rôles des cartes non lus. ")
                + fileProblemText(problem, FileAccess::Read, shown);
            none.problems << none.message;
        }
        return none;
    }
    BoardRolesRead result = read(ini);
    for (const QString &skipped : std::as_const(result.skipped))
        result.problems << QStringLiteral("%1 : %2 ; ignoré").arg(shown, skipped);
    return result;
}

namespace {

// Whether the file's word for a role says role.
bool saysRole(const QString &written, BoardRole role)
{
    if (role == BoardRole::Mirror)
        return written.compare(kMirrorWord, Qt::CaseInsensitive) == 0;
    return written.compare(kOffWord, Qt::CaseInsensitive) == 0
        || written.compare(QStringLiteral("éteinte"), Qt::CaseInsensitive) == 0;
}

} // namespace

void BoardRolesFile::store(IniFile &ini, const QHash<QString, BoardRole> &roles, const QString &mainSerial)
{
    if (ini.contains(kMainSection, kMainKey)) {
        // The main board as the file says it, read as read() does: null for
        // none, and for a value that cannot be read (which then stays as
        // written while no main board is chosen).
        const QString written = ini.value(kMainSection, kMainKey, QString(), kValueRoom);
        QString writtenSerial;
        if (!written.isEmpty())
            decodeSerial(written.toUpper(), &writtenSerial);
        const bool same = writtenSerial.isNull() ? mainSerial.isNull() : writtenSerial == mainSerial;
        if (!same)
            ini.setValue(kMainSection, kMainKey, mainSerial.isNull() ? QString() : encodeSerial(mainSerial));
    } else if (!mainSerial.isNull()) {
        ini.setValue(kMainSection, kMainKey, encodeSerial(mainSerial));
    }
    // Each board's section as the file writes it (the first, as read()
    // takes it), so that "[carte %41]" is A's and gets no second section.
    QHash<QString, QString> sections;
    for (const QString &name : ini.sectionNames()) {
        QString serial;
        if (name.compare(kMainSection, Qt::CaseInsensitive) != 0 && serialOf(name, &serial)
            && !sections.contains(serial))
            sections.insert(serial, name);
    }
    for (auto it = roles.cbegin(); it != roles.cend(); ++it) {
        const QString section = sections.value(it.key(), sectionOf(it.key()));
        if (!saysRole(ini.value(section, kRoleKey, QString(), kValueRoom), it.value()))
            ini.setValue(section, kRoleKey, it.value() == BoardRole::Off ? kOffWord : kMirrorWord);
    }
}

bool BoardRolesFile::save(const QString &path, const QHash<QString, BoardRole> &roles, const QString &mainSerial,
                          QString *error, const QString &programFolder)
{
    IniFile ini;
    if (QFileInfo::exists(path) && !ini.load(path, error, programFolder))
        return false;
    store(ini, roles, mainSerial);
    return ini.save(path, error, programFolder);
}

} // namespace jdl
