#pragma once

// A PulseAudio daemon of the test's own, with one null sink ("jdltest"),
// reached through a socket in a private folder. It never outlives the test
// (killed with it, even by a timeout or a crash) and leaves nothing behind.
// PulseAudio refuses to run as root outside its system mode: as root the
// daemon runs as the unprivileged "pulse" user Debian's package creates, in
// a folder it owns; as any other user, as that user. Clients of the test
// process reach it through PULSE_SERVER, set by start().

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QThread>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace jdl::testing {

class PrivatePulse
{
public:
    static constexpr const char *kSink = "jdltest";

    ~PrivatePulse() { stop(); }

    // False with why when this machine cannot run one (no pulseaudio or
    // pactl, root without a "pulse" user); true once the daemon answers.
    // A daemon that is there but does not answer is *failed.
    bool start(QString *why, bool *failed)
    {
        *failed = false;
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (daemon.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty()) {
            *why = QStringLiteral("pulseaudio and pactl (packages pulseaudio, pulseaudio-utils) are not installed");
            return false;
        }
        uid_t uid = getuid();
        gid_t gid = getgid();
        if (geteuid() == 0) {
            const passwd *pulse = getpwnam("pulse");
            if (!pulse) {
                *why = QStringLiteral("running as root and there is no unprivileged \"pulse\" user to run the daemon");
                return false;
            }
            uid = pulse->pw_uid;
            gid = pulse->pw_gid;
        }
        removeLeftovers();
        char folder[] = "/tmp/jdl-pulse-XXXXXX";
        if (!mkdtemp(folder)) {
            *why = QStringLiteral("no private folder: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        m_folder = QString::fromLocal8Bit(folder);
        chmod(folder, 0755);
        // Whose it is, for the next test to clean up after a test killed
        // before its destructor ran (the daemon dies with the test).
        QFile owner(m_folder + QStringLiteral("/owner"));
        if (owner.open(QIODevice::WriteOnly))
            owner.write(QByteArray::number(qint64(getpid())));
        owner.close();
        const QByteArray dir = m_folder.toLocal8Bit();
        m_socket = m_folder + QStringLiteral("/native");
        const QByteArray script = "load-module module-null-sink sink_name=" + QByteArray(kSink) + " rate=48000\n"
                                  "load-module module-native-protocol-unix socket=" + m_socket.toLocal8Bit()
                                  + " auth-anonymous=1\n";
        QFile scriptFile(m_folder + QStringLiteral("/daemon.pa"));
        if (!scriptFile.open(QIODevice::WriteOnly) || scriptFile.write(script) != script.size()) {
            *why = QStringLiteral("cannot write the daemon's script");
            return false;
        }
        scriptFile.close();
        chmod(QFile::encodeName(scriptFile.fileName()).constData(), 0644);
        const QByteArray home = dir + "/home";
        mkdir(home.constData(), 0700);
        if (chown(folder, uid, gid) != 0 || chown(home.constData(), uid, gid) != 0) {
            *why = QStringLiteral("cannot hand the private folder to the daemon's user");
            *failed = true;
            return false;
        }

        // Everything the child needs, made before fork: between fork and
        // exec only async-signal-safe calls.
        const QByteArray scriptPath = QFile::encodeName(scriptFile.fileName());
        const QByteArray logPath = dir + "/daemon.log";
        std::vector<std::string> env = {"HOME=" + home.toStdString(), "XDG_RUNTIME_DIR=" + home.toStdString(),
                                        "XDG_CONFIG_HOME=" + home.toStdString(),
                                        "XDG_STATE_HOME=" + home.toStdString(), "PATH=/usr/bin:/bin", "LC_ALL=C"};
        std::vector<char *> envp;
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const QByteArray program = QFile::encodeName(daemon);
        const std::string scriptArg = scriptPath.toStdString();
        const char *argv[] = {program.constData(), "-n", "-F", scriptArg.c_str(), "--exit-idle-time=-1",
                              "--daemonize=no", "--use-pid-file=no", "--disable-shm=yes", "--log-target=stderr",
                              "--system=no", nullptr};
        const int log = open(logPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool switchUser = geteuid() == 0;
        m_pid = fork();
        if (m_pid == 0) {
            if (switchUser && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
                _exit(126);
            // After the change of user, which clears it.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() == 1)
                _exit(125);
            if (log >= 0) {
                dup2(log, 1);
                dup2(log, 2);
            }
            const int null = open("/dev/null", O_RDONLY);
            if (null >= 0)
                dup2(null, 0);
            for (int other = 3; other < 1024; ++other)
                close(other);
            execve(argv[0], const_cast<char **>(argv), envp.data());
            _exit(127);
        }
        if (log >= 0)
            close(log);
        if (m_pid < 0) {
            m_pid = -1;
            *why = QStringLiteral("fork failed");
            *failed = true;
            return false;
        }
        qputenv("PULSE_SERVER", "unix:" + m_socket.toLocal8Bit());
        // The test's clients keep out of the user's own PulseAudio files.
        qputenv("PULSE_RUNTIME_PATH", home);
        qputenv("PULSE_COOKIE", home + "/cookie");
        qputenv("PULSE_CLIENTCONFIG", "/dev/null");
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                *why = QStringLiteral("the daemon stopped at once:\n%1").arg(logTail());
                *failed = true;
                return false;
            }
            if (QFile::exists(m_socket) && pactl({QStringLiteral("info")}))
                return true;
            QThread::msleep(50);
        }
        *why = QStringLiteral("the daemon did not answer within 10 s:\n%1").arg(logTail());
        *failed = true;
        stop();
        return false;
    }

    // Runs pactl on the daemon; true when it succeeded.
    bool pactl(const QStringList &arguments, QByteArray *output = nullptr) const
    {
        QProcess p;
        p.start(QStringLiteral("pactl"), arguments);
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished();
            return false;
        }
        if (output)
            *output = p.readAllStandardOutput();
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    // The index of the first module of that name, or -1.
    int moduleIndex(const QString &name) const
    {
        QByteArray out;
        if (!pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")}, &out))
            return -1;
        for (const QByteArray &line : out.split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() > 1 && fields.at(1) == name.toUtf8())
                return fields.at(0).toInt();
        }
        return -1;
    }

    QString logTail() const
    {
        QFile f(m_folder + QStringLiteral("/daemon.log"));
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        const QByteArray all = f.readAll();
        return QString::fromLocal8Bit(all.right(1500));
    }

    QString folder() const { return m_folder; }

    // Freezes the daemon (SIGSTOP): it keeps its socket but answers nothing,
    // as a server that hangs; thaw() lets it run on.
    bool freeze() { return m_pid > 0 && kill(m_pid, SIGSTOP) == 0; }
    bool thaw() { return m_pid > 0 && kill(m_pid, SIGCONT) == 0; }

    void stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGCONT);   // a frozen daemon would not end
            kill(m_pid, SIGTERM);
            QElapsedTimer waited;
            waited.start();
            while (waitpid(m_pid, nullptr, WNOHANG) == 0) {
                if (waited.elapsed() > 3000) {
                    kill(m_pid, SIGKILL);
                    waitpid(m_pid, nullptr, 0);
                    break;
                }
                QThread::msleep(10);
            }
            m_pid = -1;
        }
        if (!m_folder.isEmpty()) {
            QDir(m_folder).removeRecursively();
            m_folder.clear();
        }
    }

private:
    // The folders of tests that died without cleaning up.
    static void removeLeftovers()
    {
        const QDir tmp(QStringLiteral("/tmp"));
        for (const QString &name : tmp.entryList({QStringLiteral("jdl-pulse-*")}, QDir::Dirs)) {
            QFile owner(tmp.filePath(name) + QStringLiteral("/owner"));
            if (!owner.open(QIODevice::ReadOnly))
                continue;
            const qint64 pid = owner.readAll().trimmed().toLongLong();
            if (pid > 0 && kill(pid_t(pid), 0) != 0 && errno == ESRCH)
                QDir(tmp.filePath(name)).removeRecursively();
        }
    }

    pid_t m_pid = -1;
    QString m_folder;
    QString m_socket;
};

} // namespace jdl::testing
