#include "settings/boardrolesfile.h"

#include "settings/inifile.h"

#include <QFileInfo>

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
    for (const QString &section : ini.sectionNames()) {
        if (section.compare(kMainSection, Qt::CaseInsensitive) == 0)
            continue;
        QString serial;
        if (!serialOf(section, &serial)) {
            result.skipped << QStringLiteral("Section inconnue : [%1]").arg(section);
            continue;
        }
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
    if (!ini.load(path, nullptr, programFolder, &problem)) {
        BoardRolesRead none;
        if (problem != FileProblem::Missing && problem != FileProblem::MissingFolder) {
            none.problem = problem;
            none.message = QStringLiteral("Rôles des cartes non lus. ")
                + fileProblemText(problem, FileAccess::Read, QFileInfo(path).fileName());
        }
        return none;
    }
    return read(ini);
}

void BoardRolesFile::store(IniFile &ini, const QHash<QString, BoardRole> &roles, const QString &mainSerial)
{
    const QString main = mainSerial.isNull() ? QString() : encodeSerial(mainSerial);
    if (ini.value(kMainSection, kMainKey, QString(), kValueRoom) != main || !ini.contains(kMainSection, kMainKey))
        ini.setValue(kMainSection, kMainKey, main);
    for (auto it = roles.cbegin(); it != roles.cend(); ++it) {
        const QString section = sectionOf(it.key());
        const QString word = it.value() == BoardRole::Off ? kOffWord : kMirrorWord;
        if (ini.value(section, kRoleKey, QString(), kValueRoom).compare(word, Qt::CaseInsensitive) != 0)
            ini.setValue(section, kRoleKey, word);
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
