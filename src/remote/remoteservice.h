#pragma once

#include "remote/oscserver.h"
#include "remote/remotesettings.h"
#include "remote/webremote.h"

#include <QObject>
#include <QString>

namespace jdl {

class ConsoleStatus;

// The web remote and the OSC server as the settings say, kept in
// telecommande.ini: what the "Télécommande..." dialog and the console with
// no screen both drive. GUI thread.
class RemoteService : public QObject
{
    Q_OBJECT
public:
    explicit RemoteService(ConsoleStatus &status, QObject *parent = nullptr);
    ~RemoteService() override;

    // Reads telecommande.ini and starts what it turns on; problems (the
    // file unreadable, a port taken) are given back in French, one a line.
    QStringList load();
    RemoteSettings settings() const { return m_settings; }
    // Applies and keeps new settings; the problems, as load().
    QStringList apply(const RemoteSettings &settings);
    // A new pairing token: every page is cut.
    QStringList drawNewToken();
    // Stops both and lets go of their clients' holds.
    void stop();

    WebRemote &web() { return m_web; }
    OscServer &osc() { return m_osc; }

signals:
    void changed();

private:
    QStringList startParts();

    ConsoleStatus &m_status;
    RemoteSettingsFile m_file;
    RemoteSettings m_settings;
    WebRemote m_web;
    OscServer m_osc;
};

} // namespace jdl
