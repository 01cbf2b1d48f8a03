#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <sys/types.h>

namespace jdl::testing {

// An olad of the caller's own: a temporary configuration folder with every
// plugin switched off (nothing touches hardware or the network), its own RPC
// port on loopback, no web server. As root it runs as the unprivileged
// "olad" user (olad refuses root), the folder handed to that user. It dies
// with the process that started it, however that one ends (a crash, a
// time-out), and its folder goes with this object.
class PrivateOlad
{
public:
    PrivateOlad();
    ~PrivateOlad();

    // Starts olad and waits until it takes RPC connections, on port (a
    // free one with 0). False with the reason when olad cannot run here
    // (not installed, no "olad" user as root, did not come up).
    bool start(QString *why, quint16 port = 0);
    // Kills olad (SIGKILL) and waits for it to end; the port and folder stay.
    void kill();
    // olad again on the same port and folder.
    bool restart(QString *why);

    quint16 port() const { return m_port; }
    bool isRunning() const { return m_pid > 0; }
    // What olad wrote (its log), for failure messages.
    QString log() const;

    // A port nothing listens on now (bound then released).
    static quint16 freePort();

private:
    bool launch(QString *why);
    bool prepareFolder(QString *why);

    std::unique_ptr<QTemporaryDir> m_dir;
    quint16 m_port = 0;
    pid_t m_pid = -1;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_switchUser = false;
};

} // namespace jdl::testing

// Starts a PrivateOlad named olad in the calling test function, or ends the
// test there as one whose server cannot run (see support/privateserver.h).
#define JDL_START_PRIVATE_OLAD(olad)                                              \
    ::jdl::testing::PrivateOlad olad;                                           \
    do {                                                                        \
        QString jdlOladWhy_;                                                    \
        if (!olad.start(&jdlOladWhy_))                                          \
            JDL_SERVER_UNAVAILABLE(jdlOladWhy_);                                \
    } while (false)
