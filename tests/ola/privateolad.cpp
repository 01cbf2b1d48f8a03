/*
 * Runs a private olad as a child process and reports when it is ready. Starting it prepares a
 * folder, chooses a port, then forks and polls until a TCP connection succeeds or the child ends.
 * m_pid is above 0 only while there is a child still to be reaped, and killing, restarting and the
 * running check rely on that. Folder, port and user are kept, so a restart goes straight to the
 * launch.
 */
#include "privateolad.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <QElapsedTimer>

namespace jdl::testing {

namespace {

// The plugins of OLA 0.10: each gets a configuration that switches it off
// (a plugin without one writes its own, switched on).
const char *const kPlugins[] = {
    "artnet", "dummy", "e131", "espnet", "ftdidmx", "gpio", "karate", "kinet", "milinst", "opendmx",
    "openpixelcontrol", "osc", "pathport", "renard", "sandnet", "shownet", "spi", "stageprofi",
    "uartdmx", "usbdmx", "usbserial",
};

// A completed connection shows that something listens on the port; it is closed at once and
// carries no data.
bool acceptsConnections(quint16 port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

} // namespace

PrivateOlad::PrivateOlad() = default;

PrivateOlad::~PrivateOlad()
{
    // Runs before the members are destroyed, so olad has ended by the time its folder is removed.
    kill();
}

// Binding to port 0 lets the kernel choose, and getsockname() tells which one it took. Returns 0
// on failure. The port is not reserved once the socket is closed.
quint16 PrivateOlad::freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

bool PrivateOlad::prepareFolder(QString *why)
{
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid()) {
        *why = QStringLiteral("no temporary folder for olad");
        return false;
    }
    for (const char *plugin : kPlugins) {
        QFile conf(QDir(m_dir->path()).filePath(QStringLiteral("ola-%1.conf").arg(QLatin1String(plugin))));
        if (!conf.open(QIODevice::WriteOnly) || conf.write("enabled = false\n") < 0) {
            *why = QStringLiteral("cannot write %1").arg(conf.fileName());
            return false;
        }
    }
    if (geteuid() != 0)
        return true;
    // olad refuses root: its own user, which the package creates.
    const passwd *user = getpwnam("olad");
    if (!user) {
        *why = QStringLiteral("running as root and there is no \"olad\" user to run olad as");
        return false;
    }
    m_switchUser = true;
    // Copied at once: getpwnam() returns static storage that a later call may overwrite.
    m_uid = user->pw_uid;
    m_gid = user->pw_gid;
    QDir folder(m_dir->path());
    // The temporary folder is open to its owner only, and olad's user must enter it and create the
    // log there.
    if (chown(QFile::encodeName(folder.path()).constData(), m_uid, m_gid) != 0) {
        *why = QStringLiteral("cannot hand the folder to olad: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    for (const QString &name : folder.entryList(QDir::Files)) {
        if (chown(QFile::encodeName(folder.filePath(name)).constData(), m_uid, m_gid) != 0)
            return false;
    }
    return true;
}

bool PrivateOlad::start(QString *why, quint16 port)
{
    if (QStandardPaths::findExecutable(QStringLiteral("olad")).isEmpty()) {
        *why = QStringLiteral("olad is not installed");
        return false;
    }
    if (!prepareFolder(why))
        return false;
    // A port the caller asked for gets one attempt, with no other tried in its place.
    if (port != 0) {
        m_port = port;
        return launch(why);
    }
    // A port found free may be taken before olad binds it: a few tries.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = freePort();
        if (m_port != 0 && launch(why))
            return true;
    }
    return false;
}

// Needs an earlier start(), since launch() uses the folder and port that one set up.
bool PrivateOlad::restart(QString *why)
{
    kill();
    return launch(why);
}

bool PrivateOlad::launch(QString *why)
{
    const std::string olad = QStandardPaths::findExecutable(QStringLiteral("olad")).toStdString();
    const std::string folder = QFile::encodeName(m_dir->path()).toStdString();
    const std::string logPath = folder + "/olad.log";
    const std::string port = std::to_string(m_port);
    // These pointers reach into the strings above, which must stay unchanged until the exec. All
    // of it is built before the fork because allocating memory in the child is not
    // async-signal-safe.
    std::vector<const char *> argv = {olad.c_str(), "--config-dir", folder.c_str(), "--rpc-port", port.c_str(),
                                      "--no-http", "--no-register-with-dns-sd", "--log-level", "3", nullptr};
    const pid_t parent = getpid();
    const bool switchUser = m_switchUser;
    const uid_t uid = m_uid;
    const gid_t gid = m_gid;
    // Only async-signal-safe calls between fork and exec.
    const pid_t pid = fork();
    if (pid == 0) {
        // Groups first: once setuid() has given up root, the other two calls would be refused.
        if (switchUser && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
            _exit(126);
        // After the change of user, which clears it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Had the parent died before prctl(), the signal would never come; a changed parent id
        // reveals that.
        if (getppid() != parent)
            _exit(0);
        // Opened as olad's user, so the file belongs to it. Appending keeps the output from before
        // a restart.
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const int null = open("/dev/null", O_RDONLY);
        if (null >= 0)
            dup2(null, 0);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        // Drops descriptors inherited from the test, such as its sockets, along with the two
        // opened above; their copies on 0 to 2 remain.
        for (int fd = 3; fd < 1024; ++fd)
            close(fd);
        execv(olad.c_str(), const_cast<char **>(argv.data()));
        // Reached only when the exec failed. The parent then reports the raw wait status, 127 *
        // 256 = 32512.
        _exit(127);
    }
    if (pid < 0) {
        *why = QStringLiteral("fork: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_pid = pid;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 15000) {
        int status = 0;
        // Looks for an ended child before trying the port, so an early exit is reported without
        // waiting out the 15 s. waitpid() has reaped it, so m_pid is cleared lest kill() signal a
        // reused id.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            *why = QStringLiteral("olad ended at start (status %1): %2").arg(status).arg(log().right(600));
            return false;
        }
        if (acceptsConnections(m_port))
            return true;
        QThread::msleep(20);
    }
    kill();
    *why = QStringLiteral("olad did not take connections within 15 s: %1").arg(log().right(600));
    return false;
}

void PrivateOlad::kill()
{
    // Also protects the call below: ::kill() with 0 or -1 would signal a whole group of processes,
    // this one perhaps among them.
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    // Blocks until olad has really ended, which leaves no zombie and lets restart() bind the same
    // port.
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

QString PrivateOlad::log() const
{
    // There is no folder before the first start(); that and an unreadable log both give an empty
    // string.
    if (!m_dir)
        return QString();
    QFile file(QDir(m_dir->path()).filePath(QStringLiteral("olad.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

} // namespace jdl::testing
