/*
 * Turns the remote's choices into key=value text and back, and keeps that text in one file of the
 * program folder. Reading goes from RemoteSettingsFile::load() through fromText(), which starts
 * from the defaults and replaces what valid lines say. Saving reads the file again and lets
 * updatedText() merge in the differences between m_known, the settings last read or written, and
 * the new ones. So m_known has to follow each successful load and save. A load that fails blocks
 * save() until a later load succeeds. The file's mode is looked at on both paths, as it holds the
 * pairing token.
 */
#include "remote/remotesettings.h"

#include "core/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jdl {

namespace {

constexpr qint64 kMaxFileBytes = 64 * 1024;

// Anything but a lone "1" reads as off: "true" or "yes" leaves the part stopped.
bool readFlag(const QByteArray &v) { return v.trimmed() == "1"; }

// Text that is no number, 0, and anything above 65535 give the fallback; 70000 would otherwise
// wrap to 4464 in the cast.
quint16 readPort(const QByteArray &v, quint16 fallback)
{
    bool ok = false;
    const uint port = v.trimmed().toUInt(&ok);
    return ok && port > 0 && port <= 65535 ? quint16(port) : fallback;
}

// Accepts 16 to 128 characters of the base64url alphabet, which covers the 43 that newToken()
// makes. The alphabet has no space, '=' or line break, so a token fits on its line as it is.
bool isTokenText(const QByteArray &t)
{
    if (t.size() < 16 || t.size() > 128)
        return false;
    for (const char c : t) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    }
    return true;
}

} // namespace

QByteArray RemoteSettings::newToken()
{
    // The kernel's random source, as for a key.
    QByteArray raw(32, Qt::Uninitialized);
    qsizetype got = 0;
    // getrandom() may give fewer bytes than asked or be interrupted, so the loop goes on from what
    // it has. Any other error ends the program rather than yield a token with uninitialized bytes
    // in it.
    while (got < raw.size()) {
        const ssize_t n = ::getrandom(raw.data() + got, std::size_t(raw.size() - got), 0);
        if (n > 0)
            got += n;
        else if (errno != EINTR)
            qFatal("getrandom: %s", std::strerror(errno));
    }
    return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

bool RemoteSettings::sameToken(const QByteArray &a, const QByteArray &b)
{
    // Every byte of the longer one is looked at, whatever differs first.
    const qsizetype n = qMax(a.size(), b.size());
    // A missing byte reads as 0 below, so without the lengths counted here a token and the same
    // one followed by a zero byte would compare equal.
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned x = i < a.size() ? quint8(a.at(i)) : 0u;
        const unsigned y = i < b.size() ? quint8(b.at(i)) : 0u;
        diff |= x ^ y;
    }
    // Two empty tokens are not the same: having no token must not match a client that sends none.
    return diff == 0 && !a.isEmpty();
}

namespace {

// Each key of the file and its value as written.
QList<QPair<QByteArray, QByteArray>> fieldsOf(const RemoteSettings &s)
{
    // updatedText() pairs the fields of two settings by index, so the order must not depend on the
    // values. Keys and formats have to agree with toText() and fromText().
    return {
        {"Web", s.webOn ? "1" : "0"},
        {"AdresseWeb", s.webAddress.toUtf8()},
        {"PortWeb", QByteArray::number(s.webPort)},
        {"Jeton", s.token},
        {"NomsWeb", s.webHostNames.join(QLatin1Char(' ')).toUtf8()},
        {"OSC", s.oscOn ? "1" : "0"},
        {"AdresseOSC", s.oscAddress.toUtf8()},
        {"PortOSC", QByteArray::number(s.oscPort)},
        {"RetourOSC", s.oscTargets.join(QLatin1Char(' ')).toUtf8()},
        {"HotesOSC", s.oscAllowedHosts.join(QLatin1Char(' ')).toUtf8()},
    };
}

} // namespace

bool RemoteSettings::operator==(const RemoteSettings &other) const
{
    // Compared as they would be written: a list holding "a b" equals one holding "a" and "b",
    // since both give the same line.
    return fieldsOf(*this) == fieldsOf(other);
}

// Duplicates are dropped and the order is kept. When every word is bad the result is as empty as
// for an empty setting; only bad tells the two apart.
QList<QHostAddress> RemoteSettings::allowedHostAddresses(QStringList *bad) const
{
    QList<QHostAddress> out;
    for (const QString &word : oscAllowedHosts) {
        const QHostAddress address(word);
        if (address.isNull()) {
            if (bad)
                bad->append(word);
        } else if (!out.contains(address)) {
            out.append(address);
        }
    }
    return out;
}

// For example, with PortWeb going from 8480 to 8490, the line "PortWeb = 8480" becomes "PortWeb
// =8490": what stands up to the '=' is kept, the rest of the line is replaced. If only PortOSC was
// edited by hand meanwhile, it does not differ between previous and settings, so the edit stays.
QByteArray RemoteSettings::updatedText(const QByteArray &original, const RemoteSettings &previous,
                                       const RemoteSettings &settings)
{
    if (original.isEmpty())
        return settings.toText();
    const auto before = fieldsOf(previous);
    const auto after = fieldsOf(settings);
    std::vector<RawTextLine> lines = splitRawLines(original);
    // Added lines end like the first ended line of the file, so a CRLF file stays one.
    QByteArray lineEnd = "\n";
    for (const RawTextLine &line : lines) {
        if (!line.end.isEmpty()) {
            lineEnd = line.end;
            break;
        }
    }
    QList<QByteArray> present;
    for (RawTextLine &line : lines) {
        const int eq = line.text.indexOf('=');
        // Lines without a key pass through as they are. A commented one such as "# Web=1" has the
        // key "# Web", which matches no field.
        if (eq <= 0)
            continue;
        const QByteArray key = line.text.left(eq).trimmed();
        // A key written twice is changed on each of its lines, so the one that fromText() ends up
        // using holds the new value too.
        for (int i = 0; i < after.size(); ++i) {
            if (after.at(i).first != key)
                continue;
            present.append(key);
            if (after.at(i).second != before.at(i).second)
                line.text = line.text.left(eq + 1) + after.at(i).second;
        }
    }
    QByteArray out;
    for (const RawTextLine &line : lines)
        out += line.text + line.end;
    // A key the file lacks is added only if its value changed; an untouched default stays out of
    // the file.
    for (int i = 0; i < after.size(); ++i) {
        if (present.contains(after.at(i).first) || after.at(i).second == before.at(i).second)
            continue;
        // A last line without an end gets one first, or the new key would be glued to its value.
        if (!out.isEmpty() && !out.endsWith('\n') && !out.endsWith('\r'))
            out += lineEnd;
        out += after.at(i).first + '=' + after.at(i).second + lineEnd;
    }
    return out;
}

QByteArray RemoteSettings::toText() const
{
    QByteArray out;
    out += "[Telecommande]\n";
    out += "Web=" + QByteArray(webOn ? "1" : "0") + '\n';
    out += "AdresseWeb=" + webAddress.toUtf8() + '\n';
    out += "PortWeb=" + QByteArray::number(webPort) + '\n';
    out += "Jeton=" + token + '\n';
    out += "NomsWeb=" + webHostNames.join(QLatin1Char(' ')).toUtf8() + '\n';
    out += "OSC=" + QByteArray(oscOn ? "1" : "0") + '\n';
    out += "AdresseOSC=" + oscAddress.toUtf8() + '\n';
    out += "PortOSC=" + QByteArray::number(oscPort) + '\n';
    out += "RetourOSC=" + oscTargets.join(QLatin1Char(' ')).toUtf8() + '\n';
    out += "HotesOSC=" + oscAllowedHosts.join(QLatin1Char(' ')).toUtf8() + '\n';
    return out;
}

// When a key comes twice the later valid line wins. An empty address or a malformed token leaves
// what was there before, while an empty list value does empty the list. The section header has no
// '=' and is skipped.
RemoteSettings RemoteSettings::fromText(const QByteArray &text)
{
    RemoteSettings s;
    for (const RawTextLine &line : splitRawLines(text)) {
        const int eq = line.text.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.text.left(eq).trimmed();
        const QByteArray value = line.text.mid(eq + 1).trimmed();
        if (key == "Web")
            s.webOn = readFlag(value);
        else if (key == "AdresseWeb" && !value.isEmpty())
            s.webAddress = QString::fromUtf8(value);
        else if (key == "PortWeb")
            s.webPort = readPort(value, kDefaultWebPort);
        else if (key == "Jeton" && isTokenText(value))
            s.token = value;
        else if (key == "NomsWeb")
            s.webHostNames = QString::fromUtf8(value).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        else if (key == "OSC")
            s.oscOn = readFlag(value);
        else if (key == "AdresseOSC" && !value.isEmpty())
            s.oscAddress = QString::fromUtf8(value);
        else if (key == "PortOSC")
            s.oscPort = readPort(value, kDefaultOscPort);
        else if (key == "RetourOSC")
            s.oscTargets = QString::fromUtf8(value).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        else if (key == "HotesOSC")
            s.oscAllowedHosts = QString::fromUtf8(value).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    return s;
}

RemoteSettingsFile::RemoteSettingsFile(const QString &programFolder)
    : m_folder(programFolder)
    , m_path(QDir(programFolder).filePath(QString::fromLatin1(RemoteSettings::kFileName)))
{
}

bool RemoteSettingsFile::load(RemoteSettings *settings)
{
    *settings = RemoteSettings();
    m_problem.clear();
    m_rightsNotice.clear();
    m_unreadable = false;
    m_tokenExposed = false;
    m_bytes.clear();
    m_known = RemoteSettings();
    m_exists = false;
    // exists() follows links and says no for a dangling one; the second test keeps such a link
    // from being taken for a missing file.
    if (!QFileInfo::exists(m_path) && !QFileInfo(m_path).isSymLink())
        return true;
    FileProblem problem = FileProblem::None;
    const std::optional<QByteArray> bytes = readSmallTextFile(m_path, kMaxFileBytes, &problem, m_folder);
    if (!bytes) {
        // Makes save() refuse, so a file that could not be understood is not overwritten with
        // defaults.
        m_unreadable = true;
        m_problem = QStringLiteral("%1 ne peut être lu : la télécommande reste arrêtée et le fichier tel quel")
                        .arg(m_path);
        return false;
    }
    m_bytes = *bytes;
    m_exists = true;
    *settings = RemoteSettings::fromText(*bytes);
    m_known = *settings;
    // A token others may read is no secret: the file is made the user's
    // alone, or the token is not used.
    struct stat status;
    const QByteArray native = QFile::encodeName(m_path);
    // 077 covers all the rights of the group and of others: 0644 & 077 is 044, so the file is
    // narrowed and the notice shows 0644. A file without a usable token is left with its rights.
    if (!settings->token.isEmpty() && ::stat(native.constData(), &status) == 0 && (status.st_mode & 077) != 0) {
        const QString mode = QStringLiteral("%1").arg(status.st_mode & 0777, 4, 8, QLatin1Char('0'));
        if (::chmod(native.constData(), 0600) == 0) {
            m_rightsNotice = QStringLiteral("%1 était lisible par d'autres (%2) alors qu'il contient le jeton "
                                            "d'appairage : il est maintenant lisible par vous seul (0600). "
                                            "Si d'autres ont pu le lire, tirez un nouveau jeton.")
                                 .arg(m_path, mode);
        } else {
            // The token stays in *settings all the same; the caller has to ask tokenExposed()
            // before using it.
            m_tokenExposed = true;
            m_rightsNotice = QStringLiteral("%1 est lisible par d'autres (%2) et ne peut être rendu privé (%3) : "
                                            "son jeton d'appairage n'est pas utilisé, la télécommande web reste "
                                            "arrêtée. Rendez-le lisible par vous seul (chmod 600).")
                                 .arg(m_path, mode, QString::fromLocal8Bit(std::strerror(errno)));
        }
    }
    return true;
}

bool RemoteSettingsFile::holdsToken(const QByteArray &token) const
{
    return m_exists && RemoteSettings::sameToken(m_known.token, token);
}

// On failure m_known stays as it was, so the next save() works out the same differences again and
// loses none.
bool RemoteSettingsFile::save(const RemoteSettings &settings, QString *error)
{
    if (m_unreadable) {
        if (error)
            *error = m_problem;
        return false;
    }
    // The file as it is now (the user may have edited it meanwhile): only
    // what the console changed since it last read or wrote it is touched.
    QByteArray base;
    bool exists = false;
    if (QFileInfo::exists(m_path) || QFileInfo(m_path).isSymLink()) {
        FileProblem problem = FileProblem::None;
        const std::optional<QByteArray> now = readSmallTextFile(m_path, kMaxFileBytes, &problem, m_folder);
        if (!now) {
            if (error)
                *error = QStringLiteral("%1 ne peut plus être lu : il reste tel quel, les réglages ne sont pas enregistrés")
                             .arg(m_path);
            return false;
        }
        base = *now;
        exists = true;
    }
    const QByteArray text = exists ? RemoteSettings::updatedText(base, m_known, settings) : settings.toText();
    // Nothing to write, yet m_known moves on: the file already says what settings say.
    if (exists && text == base) {
        m_bytes = base;
        m_known = settings;
        m_exists = true;
        return true;
    }
    // Readable by the user alone from its first byte: made empty with that
    // mode, which the atomic save then keeps; one made wider is narrowed.
    const QByteArray native = QFile::encodeName(m_path);
    struct stat status;
    // lstat() looks at the link itself, so the creation below is tried only when nothing at all
    // has that name. O_EXCL leaves alone a file that appears in between. A failed open() is not
    // reported here; the atomic write below gives the result.
    if (::lstat(native.constData(), &status) != 0) {
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    } else if (S_ISREG(status.st_mode) && (status.st_mode & 077) != 0) {
        ::chmod(native.constData(), 0600);
    }
    if (!writeFileAtomically(m_path, text, error, m_folder)) {
        // An empty file made just now is not left behind.
        if (!exists && QFileInfo(m_path).size() == 0)
            QFile::remove(m_path);
        return false;
    }
    m_bytes = text;
    m_known = settings;
    m_exists = true;
    // The mark of an exposed token is lifted only once the mode of the written file has been read
    // back as private.
    if (::stat(native.constData(), &status) == 0 && (status.st_mode & 077) == 0)
        m_tokenExposed = false;
    return true;
}

} // namespace jdl
