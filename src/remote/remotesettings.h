#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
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
    // Other names the page may be reached by (a name of the machine on the
    // network, a proxy's), besides its addresses and its own names.
    QStringList webHostNames;
    bool oscOn = false;
    QString oscAddress = QStringLiteral("127.0.0.1");
    quint16 oscPort = kDefaultOscPort;
    QStringList oscTargets;        // "host:port", where feedback also goes
    // The hosts allowed to drive the console over OSC (OSC has no pairing);
    // empty: any host that reaches the port.
    QStringList oscAllowedHosts;

    // A fresh random pairing token: 32 bytes, base64url (43 letters).
    static QByteArray newToken();
    // Whether two tokens are the same, in a time that does not depend on
    // where they differ.
    static bool sameToken(const QByteArray &a, const QByteArray &b);

    QByteArray toText() const;
    // Reads the lines of toText(); lines it does not know are skipped.
    static RemoteSettings fromText(const QByteArray &text);
    // The text of a file that held original once settings are kept in it:
    // every line of original the console did not change is kept byte for
    // byte (comments, other keys, order, line ends); a changed value is
    // replaced on its own line; a key the file lacks is added at its end.
    // A new file is toText().
    // Only the values that differ between previous (what the file was
    // known to say) and settings are touched.
    static QByteArray updatedText(const QByteArray &original, const RemoteSettings &previous,
                                  const RemoteSettings &settings);

    // The allowed hosts as addresses; the words that are none in *bad.
    QList<QHostAddress> allowedHostAddresses(QStringList *bad = nullptr) const;

    bool operator==(const RemoteSettings &other) const;
    bool operator!=(const RemoteSettings &other) const { return !(*this == other); }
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
    // Keeps settings in the file, readable by the user alone, each line it
    // did not change as it was (nothing written when nothing changed);
    // false with error set in French.
    bool save(const RemoteSettings &settings, QString *error = nullptr);
    QString problem() const { return m_problem; }
    // What load() found to say about the file's rights (French), if any: a
    // token others could read, narrowed to the user alone, or not.
    QString rightsNotice() const { return m_rightsNotice; }
    // Whether the token read is one others may have read and that could not
    // be made private: it must not be used.
    bool tokenExposed() const { return m_tokenExposed; }
    // Whether the file, as last read or written, holds this token.
    bool holdsToken(const QByteArray &token) const;

private:
    QString m_folder;
    QString m_path;
    QString m_problem;
    bool m_unreadable = false;
    bool m_tokenExposed = false;
    QString m_rightsNotice;
    QByteArray m_bytes;     // the file as last read or written
    RemoteSettings m_known; // what it says
    bool m_exists = false;
};

} // namespace jdl
