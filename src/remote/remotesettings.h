#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace jdl {

// The remote's choices, kept in telecommande.ini in the program folder, a
// file only the user may read (0600: it holds the pairing token), saved
// whole and atomically. Everything is off until the user turns it on; the
// web remote listens on the loopback until the user picks an interface.
struct RemoteSettings
{
    static constexpr const char *kFileName = "telecommande.ini";
    static constexpr quint16 kDefaultWebPort = 8480;
    static constexpr quint16 kDefaultOscPort = 9000;

    bool webOn = false;
    QString webAddress = QStringLiteral("127.0.0.1");
    quint16 webPort = kDefaultWebPort;
    QByteArray token;              // drawn on first use (newToken())
    bool oscOn = false;
    QString oscAddress = QStringLiteral("127.0.0.1");
    quint16 oscPort = kDefaultOscPort;
    QStringList oscTargets;        // "host:port", where feedback also goes

    // A fresh random pairing token: 32 bytes, base64url (43 letters).
    static QByteArray newToken();
    // Whether two tokens are the same, in a time that does not depend on
    // where they differ.
    static bool sameToken(const QByteArray &a, const QByteArray &b);

    QByteArray toText() const;
    // Reads the lines of toText(); lines it does not know are skipped.
    static RemoteSettings fromText(const QByteArray &text);
};

// The file of the settings in a program folder: read once, then saved. A
// file that exists but cannot be read is never replaced (problem() says so).
class RemoteSettingsFile
{
public:
    explicit RemoteSettingsFile(const QString &programFolder);

    QString path() const { return m_path; }
    // Reads the file (missing: the defaults); false, with problem() set,
    // when it exists and cannot be read.
    bool load(RemoteSettings *settings);
    // Saves settings readable by the user alone; false with error set in
    // French.
    bool save(const RemoteSettings &settings, QString *error = nullptr);
    QString problem() const { return m_problem; }

private:
    QString m_folder;
    QString m_path;
    QString m_problem;
    bool m_unreadable = false;
};

} // namespace jdl
