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

bool readFlag(const QByteArray &v) { return v.trimmed() == "1"; }

quint16 readPort(const QByteArray &v, quint16 fallback)
{
    bool ok = false;
    const uint port = v.trimmed().toUInt(&ok);
    return ok && port > 0 && port <= 65535 ? quint16(port) : fallback;
}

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
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned x = i < a.size() ? quint8(a.at(i)) : 0u;
        const unsigned y = i < b.size() ? quint8(b.at(i)) : 0u;
        diff |= x ^ y;
    }
    return diff == 0 && !a.isEmpty();
}

QByteArray RemoteSettings::toText() const
{
    QByteArray out;
    out += "[Telecommande]\n";
    out += "Web=" + QByteArray(webOn ? "1" : "0") + '\n';
    out += "AdresseWeb=" + webAddress.toUtf8() + '\n';
    out += "PortWeb=" + QByteArray::number(webPort) + '\n';
    out += "Jeton=" + token + '\n';
    out += "OSC=" + QByteArray(oscOn ? "1" : "0") + '\n';
    out += "AdresseOSC=" + oscAddress.toUtf8() + '\n';
    out += "PortOSC=" + QByteArray::number(oscPort) + '\n';
    out += "RetourOSC=" + oscTargets.join(QLatin1Char(' ')).toUtf8() + '\n';
    return out;
}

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
        else if (key == "OSC")
            s.oscOn = readFlag(value);
        else if (key == "AdresseOSC" && !value.isEmpty())
            s.oscAddress = QString::fromUtf8(value);
        else if (key == "PortOSC")
            s.oscPort = readPort(value, kDefaultOscPort);
        else if (key == "RetourOSC")
            s.oscTargets = QString::fromUtf8(value).split(QLatin1Char(' '), Qt::SkipEmptyParts);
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
    m_unreadable = false;
    if (!QFileInfo::exists(m_path) && !QFileInfo(m_path).isSymLink())
        return true;
    FileProblem problem = FileProblem::None;
    const std::optional<QByteArray> bytes = readSmallTextFile(m_path, kMaxFileBytes, &problem, m_folder);
    if (!bytes) {
        m_unreadable = true;
        m_problem = QStringLiteral("%1 ne peut être lu : la télécommande reste arrêtée et le fichier tel quel")
                        .arg(m_path);
        return false;
    }
    *settings = RemoteSettings::fromText(*bytes);
    return true;
}

bool RemoteSettingsFile::save(const RemoteSettings &settings, QString *error)
{
    if (m_unreadable) {
        if (error)
            *error = m_problem;
        return false;
    }
    // Readable by the user alone from its first byte: made empty with that
    // mode, which the atomic save then keeps; one made wider is narrowed.
    const QByteArray native = QFile::encodeName(m_path);
    struct stat status;
    if (::lstat(native.constData(), &status) != 0) {
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    } else if (S_ISREG(status.st_mode) && (status.st_mode & 077) != 0) {
        ::chmod(native.constData(), 0600);
    }
    return writeFileAtomically(m_path, settings.toText(), error, m_folder);
}

} // namespace jdl
