#pragma once

#include "remote/addresswatcher.h"
#include "remote/oscserver.h"
#include "remote/remotesettings.h"
#include "remote/webremote.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

namespace jdl {

class ConsoleStatus;

// The web remote and the OSC server as the settings say, kept in
// telecommande.ini: what the "Télécommande..." dialog and the console with
// no screen both drive. A part whose address this machine does not have yet
// (a service started at boot before the network) waits for it, listens as
// soon as it appears and stops when it goes, saying so (notice()). GUI
// thread.
class RemoteService : public QObject
{
    Q_OBJECT
public:
    // What a part (the web remote, OSC) is doing.
    enum class State {
        Off,        // not turned on
        Running,    // listening on its address and port
        Waiting,    // turned on, its address not on this machine (yet)
        Refused,    // turned on, not started: its problem was said
    };
    Q_ENUM(State)

    explicit RemoteService(ConsoleStatus &status, QObject *parent = nullptr);
    ~RemoteService() override;

    // Whether a pairing token drawn and not saved still has a reader: the
    // window's dialog shows it; a console without a screen has none, and
    // then the web remote does not listen with a token no one can learn.
    void setTokenShownOnScreen(bool shown) { m_tokenShownOnScreen = shown; }

    // Reads telecommande.ini and starts what it turns on; problems (the
    // file unreadable, a port taken) are given back in French, one a line.
    QStringList load();
    RemoteSettings settings() const { return m_settings; }
    // Applies and keeps new settings; the problems, as load(). What did not
    // change keeps running untouched, and the file is not written.
    QStringList apply(const RemoteSettings &settings);
    // A new pairing token: every page is cut.
    QStringList drawNewToken();
    // Stops both and lets go of their clients' holds.
    void stop();

    // What the last load() or apply() gave back: a view opened later says it.
    QStringList lastProblems() const { return m_lastProblems; }

    State webState() const { return m_webState; }
    State oscState() const { return m_oscState; }
    // The address OSC listens on, while it runs.
    QHostAddress oscAddress() const { return m_oscRunningAddress; }
    // telecommande.ini's full path, and whether it holds the token in use.
    QString filePath() const { return m_file.path(); }
    bool tokenInFile() const { return m_file.holdsToken(m_settings.token); }

    WebRemote &web() { return m_web; }
    OscServer &osc() { return m_osc; }
    AddressWatcher &addresses() { return m_addresses; }

signals:
    void changed();
    // The settings in use changed (loaded, applied): a view shows them.
    void settingsChanged();
    // Something said of the service's own accord, in French: an address
    // appeared and a part listens, or went and it stopped.
    void notice(const QString &text);

private:
    QStringList startParts();
    QStringList startWeb();
    QStringList startOsc();
    void followAddresses();

    ConsoleStatus &m_status;
    RemoteSettingsFile m_file;
    RemoteSettings m_settings;
    WebRemote m_web;
    OscServer m_osc;
    AddressWatcher m_addresses;
    State m_webState = State::Off;
    State m_oscState = State::Off;
    QHostAddress m_oscRunningAddress;
    QList<QHostAddress> m_oscAllowed;
    bool m_tokenShownOnScreen = false;
    QStringList m_lastProblems;
    QByteArray m_webToken;   // the one the web remote has
};

} // namespace jdl
